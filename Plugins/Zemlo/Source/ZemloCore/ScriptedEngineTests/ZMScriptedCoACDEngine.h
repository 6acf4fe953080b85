#pragma once

// A scripted stand-in of the decomposition engine's three C entry points, linked
// in place of the engine so a test decides exactly what the host sees: the
// progress, notices and cancellation questions of a run, a parallel-for, the
// result code and message, and the pieces. It records what the host passed.

#include "ZMCoACDBridge.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZMScriptedEngine
{
	/** One scripted piece: vertex coordinates (x, y, z per vertex) and a triangle count. */
	struct FPiece
	{
		std::vector<double> Vertices;
		int32_t NumTriangles = 4;
	};

	/** What the next run does, in this order: progress, notices, a cancellation question, a parallel-for, then the outcome. */
	struct FScript
	{
		std::vector<std::pair<double, std::string>> Progress;
		std::vector<std::string> Notices;
		/** Asks IsCancelled once; a non-zero answer ends the run with code 2. */
		bool bAskCancel = false;
		/** Items of one parallel-for, run when a parallel record with Concurrency above 1 came. */
		int ParallelItems = 0;
		int Code = ZM_COACD_SUCCESS;
		/** Written to Message on codes other than 1, cut to 511 characters. */
		std::string Message;
		std::vector<FPiece> Pieces;
	};

	/** What the last run was given and how often each entry point was called. */
	struct FRecord
	{
		int RunV2Calls = 0;
		int RunV3Calls = 0;
		int FreeCalls = 0;
		/** Pieces handed out and not yet released through ZM_CoACD_Free. */
		int LivePieces = 0;
		ZM_CoACD_Settings Settings{};
		std::vector<double> Vertices;
		std::vector<int32_t> Indices;
		bool bHadParallel = false;
		ZM_CoACD_ParallelOptions Parallel{};
		bool bHadCallbacks = false;
		int CancelAnswer = 0;
		/** Per index of the scripted parallel-for: how often it ran. */
		std::vector<int> ItemRuns;
		int ParallelForReturn = 0;
	};

	/** Sets the script of the following runs and clears the record. */
	void Reset(FScript Script = FScript());

	/** The script in force; tests may change it between runs. */
	FScript& Script();

	const FRecord& Record();

	/** Piece of a tetrahedron with one corner at Origin and the given edge length. */
	FPiece Tetrahedron(double OriginX, double Size);
}
