// The "CoACD" backend. Every path out of Decompose frees the engine's result
// and gives back the helper threads it borrowed, an exception included.

#include "Decomposition/ZMCoACDBackend.h"

#include "Containers/StringConv.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMSolverThreads.h"
#include "Geometry/ZMMeshData.h"
#include "ZMCoACDBridge.h"
#include "ZMCoACDMessages.h"

#include <cstring>

namespace
{
	// Notices that describe how the engine worked rather than a problem with the result.
	const char* const NoteOpenings[] = {
		zm_coacd::DisconnectedOpening,
		zm_coacd::ThresholdExceededOpening,
	};

	/** What the callbacks reach through User. */
	struct FHostCallbackContext
	{
		const FZMDecompRequest* Request;
		FZMCollisionResult* Result;
	};

	int HostIsCancelled(void* User)
	{
		const FHostCallbackContext& Context = *static_cast<const FHostCallbackContext*>(User);
		return Context.Request->Cancel->IsCancelled() ? 1 : 0;
	}

	void HostProgress(void* User, double Fraction, const char* Stage)
	{
		const FHostCallbackContext& Context = *static_cast<const FHostCallbackContext*>(User);
		const FZMProgressFunction& Progress = *Context.Request->Progress;
		if (Progress)
		{
			Progress(0.9 * Fraction, FString(UTF8_TO_TCHAR(Stage ? Stage : "")));
		}
	}

	void HostMessage(void* User, const char* Text)
	{
		const FHostCallbackContext& Context = *static_cast<const FHostCallbackContext*>(User);
		FString Notice(UTF8_TO_TCHAR(Text ? Text : ""));
		for (const char* Opening : NoteOpenings)
		{
			if (Notice.StartsWith(UTF8_TO_TCHAR(Opening), ESearchCase::IgnoreCase))
			{
				Context.Result->Notes.Add(MoveTemp(Notice));
				return;
			}
		}
		Context.Result->Warnings.Add(MoveTemp(Notice));
	}

	/** Writes x, y, z of every element in order into Out, reserved to exactly three per element. */
	template <typename TripleType, typename ScalarType>
	void Flatten(const TArray<TripleType>& In, TArray<ScalarType>& Out)
	{
		Out.Reserve(3 * In.Num());
		for (const TripleType& Triple : In)
		{
			Out.Add(Triple.X);
			Out.Add(Triple.Y);
			Out.Add(Triple.Z);
		}
	}

	/** Frees the engine's result once, however the scope is left. */
	struct FScopedEngineResult
	{
		ZM_CoACD_Result Record;
		FScopedEngineResult() { std::memset(&Record, 0, sizeof(Record)); }
		~FScopedEngineResult() { ZM_CoACD_Free(&Record); }
	};
}

FName FZMCoACDBackend::GetId() const
{
	return FName(TEXT("CoACD"));
}

FText FZMCoACDBackend::GetDisplayName() const
{
	return NSLOCTEXT("Zemlo", "CoACD", "CoACD");
}

FZMCollisionResult FZMCoACDBackend::Decompose(const FZMDecompRequest& Request) const
{
	if (Request.Cancel->IsCancelled())
	{
		return ZMDecomposition::MakeCancelledResult();
	}

	const FZMMeshData& Mesh = *Request.Mesh;
	TArray<double> FlatVertices;
	Flatten(Mesh.Vertices, FlatVertices);
	TArray<int32> FlatIndices;
	Flatten(Mesh.Triangles, FlatIndices);

	ZM_CoACD_Mesh Input;
	Input.Vertices = FlatVertices.GetData();
	Input.NumVertices = static_cast<uint64_t>(Mesh.Vertices.Num());
	Input.Indices = FlatIndices.GetData();
	Input.NumTriangles = static_cast<uint64_t>(Mesh.Triangles.Num());

	// The engine range-checks the settings and refuses what does not fit; negative
	// counts wrap to huge values, which it refuses the same way.
	const FZMDecompositionSettings& Settings = *Request.Settings;
	ZM_CoACD_Settings EngineSettings;
	EngineSettings.Threshold = Settings.Threshold;
	EngineSettings.MaxHulls = static_cast<uint32_t>(Settings.MaxHulls);
	EngineSettings.SampleResolution = static_cast<uint32_t>(Settings.SampleResolution);
	EngineSettings.SearchNodes = 20;
	EngineSettings.SearchIterations = static_cast<uint32_t>(Settings.SearchIterations);
	EngineSettings.SearchDepth = static_cast<uint32_t>(Settings.SearchDepth);
	EngineSettings.Seed = static_cast<uint32_t>(Settings.Seed);

	FZMCollisionResult Result;
	FHostCallbackContext CallbackContext{&Request, &Result};
	ZM_CoACD_Callbacks Callbacks;
	Callbacks.User = &CallbackContext;
	Callbacks.IsCancelled = &HostIsCancelled;
	Callbacks.Progress = &HostProgress;
	Callbacks.Message = &HostMessage;

	// Helpers are returned after the engine's result is freed, however the scope is left.
	const ZMSolverThreads::FScopedHelpers Borrowed;
	FZMFanOutContext FanOut;
	FanOut.Helpers = Borrowed.Helpers;
	FanOut.Priority = ZMSolverThreads::HelperPriority();

	FScopedEngineResult EngineResult;
	int Code;
	if (Borrowed.Helpers >= 1)
	{
		ZM_CoACD_ParallelOptions Parallel;
		Parallel.StructSize = sizeof(ZM_CoACD_ParallelOptions);
		Parallel.Concurrency = Borrowed.Helpers + 1;
		Parallel.User = &FanOut;
		Parallel.ParallelFor = &ZMSolverThreads::HostParallelFor;
		Code = ZM_CoACD_RunV3(&Input, &EngineSettings, &Callbacks, &Parallel, &EngineResult.Record);
	}
	else
	{
		Code = ZM_CoACD_RunV2(&Input, &EngineSettings, &Callbacks, &EngineResult.Record);
	}
	if (Code == ZM_COACD_SUCCESS)
	{
		const ZM_CoACD_Result& Record = EngineResult.Record;
		Result.Shapes.Reserve(static_cast<int32>(Record.NumPieces));
		for (uint64_t PieceIndex = 0; PieceIndex < Record.NumPieces; ++PieceIndex)
		{
			const ZM_CoACD_Piece& Piece = Record.Pieces[PieceIndex];
			FZMShape& Shape = Result.Shapes.AddDefaulted_GetRef();
			Shape.Vertices.Reserve(static_cast<int32>(Piece.NumVertices));
			for (uint64_t VertexIndex = 0; VertexIndex < Piece.NumVertices; ++VertexIndex)
			{
				const double* Coordinates = Piece.Vertices + 3 * VertexIndex;
				Shape.Vertices.Add(FVector(Coordinates[0], Coordinates[1], Coordinates[2]));
			}
		}
		Result.SolverOutputHash = FZMCollisionResult::HashShapes(Result.Shapes);
	}
	else if (Code == ZM_COACD_CANCELLED)
	{
		Result = ZMDecomposition::MakeCancelledResult();
	}
	else
	{
		// The record's text is NUL-terminated within its 512 bytes; guard it anyway.
		char Message[sizeof(EngineResult.Record.Message) + 1];
		std::memcpy(Message, EngineResult.Record.Message, sizeof(EngineResult.Record.Message));
		Message[sizeof(EngineResult.Record.Message)] = '\0';
		Result.Error = FString(UTF8_TO_TCHAR(Message));
		Result.bSourceNotManifold = Result.Error.Contains(UTF8_TO_TCHAR(zm_coacd::NotManifoldMark), ESearchCase::IgnoreCase);
	}
	Result.SolverThreads = Borrowed.Helpers + 1;
	Result.SolverThreadsUsed = FanOut.MaxUsed.load();
	return Result;
}
