#pragma once

// Shared fixtures of the pipeline's tests: a scripted backend, a progress sink that
// records every report, a request holder that keeps a request's pieces alive, a
// scoped console-variable setting, a scoped backend replacement in the registry,
// convex shapes and clearance sets made by hand, and the platform's cook of a result.

#include "Bake/ZMShapeConversion.h"
#include "CoreMinimal.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Geometry/ZMMeshData.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "HAL/IConsoleManager.h"
#include "PhysicsEngine/BodySetup.h"
#include "QA/ZMNavigationClearance.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace ZMPipelineTestKit
{
	/** A backend whose id, flags and answers the test sets; counts its calls and keeps every request's settings. */
	class FScriptedBackend : public IZMDecompositionBackend
	{
	public:
		explicit FScriptedBackend(FName InId, bool bInAvailable = true, bool bInRuntimeSafe = true)
			: Id(InId), bAvailable(bInAvailable), bRuntimeSafe(bInRuntimeSafe)
		{
		}

		virtual FName GetId() const override { return Id; }
		virtual FText GetDisplayName() const override { return FText::FromName(Id); }
		virtual bool IsAvailable() const override { return bAvailable; }
		virtual bool IsRuntimeSafe() const override { return bRuntimeSafe; }

		virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override
		{
			Calls.fetch_add(1);
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				LastSettings = *Request.Settings;
				SettingsByCall.push_back(*Request.Settings);
				LastMesh = *Request.Mesh;
			}
			if (Request.Cancel->IsCancelled())
			{
				return ZMDecomposition::MakeCancelledResult();
			}
			if (DuringCall)
			{
				DuringCall();
			}
			if (DuringCallUntil)
			{
				DuringCallUntil(*Request.Cancel);
				if (Request.Cancel->IsCancelled())
				{
					return ZMDecomposition::MakeCancelledResult();
				}
			}
			for (const std::pair<double, FString>& Report : ProgressScript)
			{
				if (*Request.Progress)
				{
					(*Request.Progress)(Report.first, Report.second);
				}
			}
			if (AnswerForHulls)
			{
				return AnswerForHulls(Request.Settings->MaxHulls);
			}
			if (!AnswersByCall.empty())
			{
				return AnswersByCall[std::min<size_t>(Calls.load() - 1, AnswersByCall.size() - 1)];
			}
			return Answer;
		}

		FName Id;
		bool bAvailable;
		bool bRuntimeSafe;
		/** Returned by every uncancelled call, unless AnswersByCall is given. */
		FZMCollisionResult Answer;
		/** When not empty: the answer of the first call, the second, ...; the last one repeats. */
		std::vector<FZMCollisionResult> AnswersByCall;
		/** When set: the answer to a request for this many hulls, as a backend that fills its budget gives. */
		std::function<FZMCollisionResult(int32)> AnswerForHulls;
		/** Run by every uncancelled call before it answers: a manual clock advanced stands for the time a run takes. */
		std::function<void()> DuringCall;
		/** The same with the request's token; a call cancelled by then answers cancelled, as a backend that polls its token does. */
		std::function<void(const FZMCancelToken&)> DuringCallUntil;
		/** Reported, in order, before the answer. */
		std::vector<std::pair<double, FString>> ProgressScript;
		mutable std::atomic<int32> Calls{0};
		mutable std::mutex Mutex;
		mutable FZMDecompositionSettings LastSettings;
		mutable std::vector<FZMDecompositionSettings> SettingsByCall;
		/** The mesh the last call was handed. */
		mutable FZMMeshData LastMesh;
	};

	/** Records every progress report; Function() is the progress function to hand over. */
	struct FRecordingProgress
	{
		std::vector<std::pair<double, FString>> Reports;
		FZMProgressFunction Function = [this](double Fraction, const FString& Stage)
		{ Reports.emplace_back(Fraction, Stage); };
	};

	/** One request with storage for everything it points to. */
	struct FRequestHolder
	{
		FZMMeshData Mesh;
		FZMDecompositionSettings Settings;
		FZMCancelToken Cancel;
		FRecordingProgress Progress;
		FZMProgressFunction Unbound;

		explicit FRequestHolder(FZMMeshData InMesh = FZMMeshData()) : Mesh(MoveTemp(InMesh)) {}

		FZMDecompRequest Request(bool bWithProgress = true) const
		{
			return FZMDecompRequest{&Mesh, &Settings, &Cancel, bWithProgress ? &Progress.Function : &Unbound, nullptr};
		}
	};

	/** Sets a console variable by name for the scope and puts the old value back. */
	class FScopedConsoleValue
	{
	public:
		FScopedConsoleValue(const TCHAR* Name, int32 Value) : Variable(IConsoleManager::Get().FindConsoleVariable(Name))
		{
			Old = Variable->GetInt();
			Variable->Set(Value);
		}
		~FScopedConsoleValue() { Variable->Set(Old); }
		FScopedConsoleValue(const FScopedConsoleValue&) = delete;
		FScopedConsoleValue& operator=(const FScopedConsoleValue&) = delete;

	private:
		IConsoleVariable* Variable;
		int32 Old = 0;
	};

	/** Registers a backend for the scope: in place of the one of its id, put back afterwards, or removed again when the id was new. */
	class FScopedBackend
	{
	public:
		explicit FScopedBackend(TSharedRef<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend)
			: Id(Backend->GetId()), Previous(FZMBackendRegistry::Get().Find(Id))
		{
			FZMBackendRegistry::Get().Register(Backend);
		}
		~FScopedBackend()
		{
			if (Previous.IsValid())
			{
				FZMBackendRegistry::Get().Register(Previous.ToSharedRef());
			}
			else
			{
				FZMBackendRegistry::Get().Unregister(Id);
			}
		}
		FScopedBackend(const FScopedBackend&) = delete;
		FScopedBackend& operator=(const FScopedBackend&) = delete;

	private:
		FName Id;
		TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Previous;
	};

	/** A convex shape over the points, identity frame, default flags. */
	inline FZMShape MakeConvex(const TArray<FVector>& Points)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Convex;
		Shape.Vertices = Points;
		return Shape;
	}

	/** A box shape of the given full dimensions in the given frame, default flags. */
	inline FZMShape MakeBox(const FVector& Dimensions, const FTransform& Transform = FTransform::Identity)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Box;
		Shape.Dimensions = Dimensions;
		Shape.Transform = Transform;
		return Shape;
	}

	/** A clearance set of the given samples and allowances, with the sorted index the queries expect. */
	inline FZMNavigationClearance MakeClearance(const std::vector<std::pair<FVector, double>>& Samples)
	{
		FZMNavigationClearance Clearance;
		for (const std::pair<FVector, double>& Sample : Samples)
		{
			Clearance.Order.Add(Clearance.Samples.Num());
			Clearance.Samples.Add(Sample.first);
			Clearance.Allowance.Add(Sample.second);
			Clearance.MaxAllowance = std::max(Clearance.MaxAllowance, Sample.second);
		}
		std::stable_sort(Clearance.Order.GetData(), Clearance.Order.GetData() + Clearance.Order.Num(),
			[&Clearance](int32 A, int32 B)
			{ return Clearance.Samples[A].X < Clearance.Samples[B].X; });
		for (const int32 Index : Clearance.Order)
		{
			Clearance.SortedX.Add(Clearance.Samples[Index].X);
		}
		return Clearance;
	}

	inline FZMNavigationClearance MakeClearance(std::initializer_list<std::pair<FVector, double>> Samples)
	{
		return MakeClearance(std::vector<std::pair<FVector, double>>(Samples));
	}

	/**
	 * Whether the platform cooks the shapes as the runtime road does: converted into one body's
	 * collision, cooked, and every convex element given its cooked hull.
	 */
	inline bool CooksOnThePlatform(const TArray<FZMShape>& Shapes)
	{
		UBodySetup* Setup = NewObject<UBodySetup>();
		FString Error;
		bool bCooked = FZMShapeConversion::ToAggregate(Shapes, Setup->AggGeom, Error);
		if (bCooked)
		{
			Setup->CreatePhysicsMeshes();
			bCooked = !Setup->bFailedToCreatePhysicsMeshes;
			for (const FKConvexElem& Convex : Setup->AggGeom.ConvexElems)
			{
				bCooked = bCooked && Convex.GetChaosConvexMesh();
			}
		}
		Setup->MarkAsGarbage();
		CollectGarbage();
		return bCooked;
	}
}
