// The scripted engine: plays its script against the host's records. Exceptions
// thrown by the host's callbacks pass straight through, unlike the real engine,
// so tests can check the host's own cleanup on that path.

#include "ZMScriptedCoACDEngine.h"

#include <algorithm>
#include <cstring>

namespace
{
	// Script and record are plain globals without a lock, so runs must not overlap. Within a run,
	// helper threads touch only the atomic counters of CountItem.
	ZMScriptedEngine::FScript GScript;
	ZMScriptedEngine::FRecord GRecord;

	// May run on several threads at once. The atomic add keeps a doubly issued index visible as 2
	// instead of losing a count.
	void CountItem(void* Context, int Index)
	{
		(*static_cast<std::vector<std::atomic<int>>*>(Context))[Index].fetch_add(1);
	}

	// Both entry points end here, V2 with a null Parallel. Input is recorded before any callback,
	// so it can be examined even when the run is cancelled, fails or throws.
	int Play(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, const ZM_CoACD_Callbacks* Callbacks, const ZM_CoACD_ParallelOptions* Parallel, ZM_CoACD_Result* Result)
	{
		GRecord.Settings = *Settings;
		// Copied so that tests can read the mesh after the call, when the host's arrays may be
		// gone.
		GRecord.Vertices.assign(Mesh->Vertices, Mesh->Vertices + 3 * Mesh->NumVertices);
		GRecord.Indices.assign(Mesh->Indices, Mesh->Indices + 3 * Mesh->NumTriangles);
		GRecord.bHadParallel = Parallel != nullptr;
		if (Parallel)
		{
			GRecord.Parallel = *Parallel;
		}
		GRecord.bHadCallbacks = Callbacks != nullptr;
		// Must precede the callbacks: if one throws or cancels, the host still frees this record,
		// and the zeros make that a release of no pieces.
		std::memset(Result, 0, sizeof(*Result));

		for (const auto& [Fraction, Stage] : GScript.Progress)
		{
			Callbacks->Progress(Callbacks->User, Fraction, Stage.c_str());
		}
		for (const std::string& Notice : GScript.Notices)
		{
			Callbacks->Message(Callbacks->User, Notice.c_str());
		}
		if (GScript.bAskCancel)
		{
			GRecord.CancelAnswer = Callbacks->IsCancelled(Callbacks->User);
			if (GRecord.CancelAnswer != 0)
			{
				std::strcpy(Result->Message, "Collision generation was cancelled.");
				// Leaves before the parallel-for and the pieces, so a cancelled run has nothing to
				// release.
				return ZM_COACD_CANCELLED;
			}
		}
		if (Parallel && Parallel->Concurrency != 1 && GScript.ParallelItems > 0)
		{
			// Sized once, since atomics cannot be moved. The array lives only in this block, so
			// ParallelFor must not return while an item is still running.
			std::vector<std::atomic<int>> Runs(GScript.ParallelItems);
			GRecord.ParallelForReturn = Parallel->ParallelFor(Parallel->User, GScript.ParallelItems, &CountItem, &Runs);
			// Runs repeated without Reset would otherwise append, turning 300 entries into 600.
			GRecord.ItemRuns.clear();
			for (const std::atomic<int>& Run : Runs)
			{
				GRecord.ItemRuns.push_back(Run.load());
			}
		}
		if (GScript.Code != ZM_COACD_SUCCESS)
		{
			// Keeps the last byte free; the earlier zeroing has made it the terminator.
			const size_t Length = std::min<size_t>(GScript.Message.size(), sizeof(Result->Message) - 1);
			std::memcpy(Result->Message, GScript.Message.data(), Length);
			return GScript.Code;
		}
		Result->NumPieces = GScript.Pieces.size();
		Result->Pieces = new ZM_CoACD_Piece[GScript.Pieces.size()];
		for (size_t Index = 0; Index < GScript.Pieces.size(); ++Index)
		{
			const ZMScriptedEngine::FPiece& Source = GScript.Pieces[Index];
			ZM_CoACD_Piece& Piece = Result->Pieces[Index];
			Piece.NumVertices = Source.Vertices.size() / 3;
			Piece.Vertices = new double[Source.Vertices.size()];
			std::copy(Source.Vertices.begin(), Source.Vertices.end(), Piece.Vertices);
			Piece.NumTriangles = static_cast<uint64_t>(Source.NumTriangles);
			// Zero-filled, as a script gives only a triangle count and no real indices.
			Piece.Indices = new int32_t[3 * Source.NumTriangles]();
		}
		GRecord.LivePieces += static_cast<int>(GScript.Pieces.size());
		return ZM_COACD_SUCCESS;
	}
}

void ZMScriptedEngine::Reset(FScript NewScript)
{
	GScript = std::move(NewScript);
	// This also forgets LivePieces, so results should be freed before a Reset.
	GRecord = FRecord();
}

ZMScriptedEngine::FScript& ZMScriptedEngine::Script()
{
	return GScript;
}

const ZMScriptedEngine::FRecord& ZMScriptedEngine::Record()
{
	return GRecord;
}

ZMScriptedEngine::FPiece ZMScriptedEngine::Tetrahedron(double OriginX, double Size)
{
	FPiece Piece;
	// Tetrahedron(5, 1) gives (5,0,0), (6,0,0), (5,1,0) and (5,0,1).
	Piece.Vertices = {OriginX, 0, 0, OriginX + Size, 0, 0, OriginX, Size, 0, OriginX, 0, Size};
	return Piece;
}

extern "C" int ZM_CoACD_RunV3(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, const ZM_CoACD_Callbacks* Callbacks, const ZM_CoACD_ParallelOptions* Parallel, ZM_CoACD_Result* Result)
{
	++GRecord.RunV3Calls;
	return Play(Mesh, Settings, Callbacks, Parallel, Result);
}

extern "C" int ZM_CoACD_RunV2(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, const ZM_CoACD_Callbacks* Callbacks, ZM_CoACD_Result* Result)
{
	++GRecord.RunV2Calls;
	return Play(Mesh, Settings, Callbacks, nullptr, Result);
}

extern "C" void ZM_CoACD_Free(ZM_CoACD_Result* Result)
{
	// Counted even for a null result, so tests see every call.
	++GRecord.FreeCalls;
	if (!Result)
	{
		return;
	}
	for (uint64_t Index = 0; Index < Result->NumPieces && Result->Pieces; ++Index)
	{
		delete[] Result->Pieces[Index].Vertices;
		delete[] Result->Pieces[Index].Indices;
		--GRecord.LivePieces;
	}
	delete[] Result->Pieces;
	// Clears the freed pointers, so a second call on the same record finds no pieces.
	std::memset(Result, 0, sizeof(*Result));
}
