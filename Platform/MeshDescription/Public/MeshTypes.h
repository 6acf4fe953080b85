/*
 * Wraps an int32 index in a separate type for each kind of mesh element, so that an id of one kind
 * is not taken for another.
 */
#pragma once

// Typed element ids of a mesh description: an index, INDEX_NONE when invalid.

#include "CoreMinimal.h"

// Tag is never used inside the struct; it only makes each alias below a distinct type.
template <typename Tag>
struct TMeshElementID
{
	constexpr TMeshElementID() = default;
	// Explicit, so a plain integer has to be turned into an id on purpose, while an id still reads
	// as an int32.
	constexpr explicit TMeshElementID(int32 InValue) : Value(InValue) {}

	constexpr int32 GetValue() const { return Value; }
	constexpr operator int32() const { return Value; }
	constexpr bool operator==(const TMeshElementID& Other) const { return Value == Other.Value; }
	constexpr bool operator!=(const TMeshElementID& Other) const { return Value != Other.Value; }
	friend uint32 GetTypeHash(const TMeshElementID& Id) { return uint32(Id.Value); }

	static const TMeshElementID Invalid;

	int32 Value = INDEX_NONE;
};

template <typename Tag>
inline const TMeshElementID<Tag> TMeshElementID<Tag>::Invalid{};

using FVertexID = TMeshElementID<struct FVertexTag>;
using FVertexInstanceID = TMeshElementID<struct FVertexInstanceTag>;
using FEdgeID = TMeshElementID<struct FEdgeTag>;
using FTriangleID = TMeshElementID<struct FTriangleTag>;
using FPolygonID = TMeshElementID<struct FPolygonTag>;
using FPolygonGroupID = TMeshElementID<struct FPolygonGroupTag>;
