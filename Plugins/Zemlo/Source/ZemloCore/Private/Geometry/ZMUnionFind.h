#pragma once

// The union-find root lookup that the mesh repair and the decomposition's component passes
// share. Callers keep their own parent arrays and their own rule for which root wins a union.

#include "CoreMinimal.h"

namespace ZMUnionFind
{
	/** Root of Element in Parent, halving the path on the way: each visited entry skips to its grandparent. */
	inline int32 FindRoot(int32* Parent, int32 Element)
	{
		while (Parent[Element] != Element)
		{
			Parent[Element] = Parent[Parent[Element]];
			Element = Parent[Element];
		}
		return Element;
	}

	/** The same over a whole array. */
	inline int32 FindRoot(TArray<int32>& Parent, int32 Element)
	{
		return FindRoot(Parent.GetData(), Element);
	}
}
