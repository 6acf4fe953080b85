#pragma once

// A fingerprint of a decomposition result shared by the tests and the mesh
// benchmark: equal hashes mean byte-identical pieces.

#include "ZMCoACDBridge.h"

#include <cstddef>
#include <cstdint>

namespace zm_coacd_test
{
// FNV-1a over every piece's counts, coordinates (bit patterns) and indices.
inline uint64_t HashPieces(const ZM_CoACD_Result& Result)
{
	uint64_t H = 14695981039346656037ull;
	const auto Mix = [&H](const void* Data, size_t Size)
	{
		const unsigned char* Bytes = static_cast<const unsigned char*>(Data);
		for (size_t I = 0; I < Size; ++I)
		{
			H ^= Bytes[I];
			H *= 1099511628211ull;
		}
	};
	Mix(&Result.NumPieces, sizeof(Result.NumPieces));
	for (uint64_t P = 0; P < Result.NumPieces; ++P)
	{
		const ZM_CoACD_Piece& Piece = Result.Pieces[P];
		Mix(&Piece.NumVertices, sizeof(Piece.NumVertices));
		Mix(&Piece.NumTriangles, sizeof(Piece.NumTriangles));
		Mix(Piece.Vertices, sizeof(double) * 3 * Piece.NumVertices);
		Mix(Piece.Indices, sizeof(int32_t) * 3 * Piece.NumTriangles);
	}
	return H;
}
}
