#pragma once

// The union-find root lookup that the mesh repair and the decomposition's component passes
// share. Callers keep their own parent arrays; Unite lets the lower root win, so the roots
// (and any numbering taken from them) do not depend on the order of the unions.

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

	/** Joins the sets of A and B; the lower of the two roots becomes the parent. */
	inline void Unite(int32* Parent, int32 A, int32 B)
	{
		A = FindRoot(Parent, A);
		B = FindRoot(Parent, B);
		if (A != B)
		{
			Parent[FMath::Max(A, B)] = FMath::Min(A, B);
		}
	}

	/** The same over a whole array. */
	inline void Unite(TArray<int32>& Parent, int32 A, int32 B)
	{
		Unite(Parent.GetData(), A, B);
	}
}
