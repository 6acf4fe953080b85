/*
 * A host fills in a mesh, settings and callbacks, calls a run function and reads pieces and text
 * from the result record. The engine reaches the callbacks through a per-thread job while it
 * works, so their record and whatever User points to must stay valid and unchanged until the run
 * returns. V3 also takes a record through which loops can be spread over the host's threads.
 */
#pragma once

// The C boundary of the decomposition engine: plain records with a fixed
// x86-64 layout, and the versioned entry points. Nothing of the engine's own
// types and no exception crosses it.

#include <cstddef>
#include <cstdint>

extern "C"
{
	struct ZM_CoACD_Mesh
	{
		const double* Vertices;
		uint64_t NumVertices;
		const int32_t* Indices;
		uint64_t NumTriangles;
	};

	struct ZM_CoACD_Settings
	{
		double Threshold;
		uint32_t MaxHulls;
		uint32_t SampleResolution;
		uint32_t SearchNodes;
		uint32_t SearchIterations;
		uint32_t SearchDepth;
		uint32_t Seed;
	};

	struct ZM_CoACD_Callbacks
	{
		void* User;
		// Nonzero makes the asking poll throw Cancelled; a null pointer turns polling off. Items
		// of fanned-out loops ask too, so calls may overlap on several threads.
		int (*IsCancelled)(void* User);
		void (*Progress)(void* User, double Fraction, const char* Stage);
		void (*Message)(void* User, const char* Text);
	};

	struct ZM_CoACD_ParallelOptions
	{
		uint32_t StructSize;
		int32_t Concurrency;
		void* User;
		// Must run Body for every index from 0 to Count - 1 before returning; the return value is
		// ignored, but an index left out raises an error. Count can exceed the real items: some
		// loops with 3 items and a Concurrency of 8 ask for 8, so the extra threads can share
		// inner loops.
		int (*ParallelFor)(void* User, int Count, void (*Body)(void* Context, int Index), void* Context);
	};

	struct ZM_CoACD_Piece
	{
		double* Vertices;
		uint64_t NumVertices;
		int32_t* Indices;
		uint64_t NumTriangles;
	};

	struct ZM_CoACD_Result
	{
		ZM_CoACD_Piece* Pieces;
		uint64_t NumPieces;
		char Message[512];
	};

	enum
	{
		ZM_COACD_FAILURE = 0,
		ZM_COACD_SUCCESS = 1,
		ZM_COACD_CANCELLED = 2,
	};

	int ZM_CoACD_RunV3(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, const ZM_CoACD_Callbacks* Callbacks, const ZM_CoACD_ParallelOptions* Parallel, ZM_CoACD_Result* Result);
	int ZM_CoACD_RunV2(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, const ZM_CoACD_Callbacks* Callbacks, ZM_CoACD_Result* Result);
	void ZM_CoACD_Free(ZM_CoACD_Result* Result);
}

// The layouts are part of the interface: hosts in other translation units
// build these records by offset.
static_assert(sizeof(ZM_CoACD_Mesh) == 32 && offsetof(ZM_CoACD_Mesh, NumVertices) == 8 && offsetof(ZM_CoACD_Mesh, Indices) == 16 && offsetof(ZM_CoACD_Mesh, NumTriangles) == 24);
static_assert(sizeof(ZM_CoACD_Settings) == 32 && offsetof(ZM_CoACD_Settings, MaxHulls) == 8 && offsetof(ZM_CoACD_Settings, SampleResolution) == 12 && offsetof(ZM_CoACD_Settings, SearchNodes) == 16 && offsetof(ZM_CoACD_Settings, SearchIterations) == 20 && offsetof(ZM_CoACD_Settings, SearchDepth) == 24 && offsetof(ZM_CoACD_Settings, Seed) == 28);
static_assert(sizeof(ZM_CoACD_Callbacks) == 32 && offsetof(ZM_CoACD_Callbacks, IsCancelled) == 8 && offsetof(ZM_CoACD_Callbacks, Progress) == 16 && offsetof(ZM_CoACD_Callbacks, Message) == 24);
static_assert(sizeof(ZM_CoACD_ParallelOptions) == 24 && offsetof(ZM_CoACD_ParallelOptions, Concurrency) == 4 && offsetof(ZM_CoACD_ParallelOptions, User) == 8 && offsetof(ZM_CoACD_ParallelOptions, ParallelFor) == 16);
static_assert(sizeof(ZM_CoACD_Piece) == 32 && offsetof(ZM_CoACD_Piece, NumVertices) == 8 && offsetof(ZM_CoACD_Piece, Indices) == 16 && offsetof(ZM_CoACD_Piece, NumTriangles) == 24);
// 8 + 8 + 512 gives 528, a multiple of 8, so no tail padding hides a change to Message's length.
static_assert(sizeof(ZM_CoACD_Result) == 528 && offsetof(ZM_CoACD_Result, NumPieces) == 8 && offsetof(ZM_CoACD_Result, Message) == 16);
