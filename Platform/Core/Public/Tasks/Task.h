#pragma once

// The engine's task system: UE::Tasks::Launch runs a callable on the worker pools
// (see Async/TaskGraphInterfaces.h) and hands back a shared handle to wait on and
// read the result from. A wait on a task that no worker has claimed runs it on the
// waiting thread, so waiting never deadlocks, however busy (or absent) the workers.

#include "HAL/Platform.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace LowLevelTasks
{
	enum class ETaskPriority : int8
	{
		High,
		Normal,
		BackgroundHigh,
		BackgroundNormal,
		BackgroundLow,
		Count,
		Default = Normal,
	};
}

namespace UE::Tasks
{
	using LowLevelTasks::ETaskPriority;

	namespace Private
	{
		/**
		 * One launched task: pending until a worker or a waiter claims it, then run
		 * exactly once. The body is destroyed before completion is published, and
		 * completion is published with release ordering (IsCompleted acquires).
		 * Bodies must not throw.
		 */
		class CORE_API FTaskBase
		{
		public:
			FTaskBase(const TCHAR* InDebugName, ETaskPriority InPriority) : DebugName(InDebugName), Priority(InPriority) {}
			virtual ~FTaskBase() = default;
			FTaskBase(const FTaskBase&) = delete;
			FTaskBase& operator=(const FTaskBase&) = delete;

			/** Claims and runs the task; false when another thread claimed it first. */
			bool TryExecute();

			bool IsCompleted() const { return State.load(std::memory_order_acquire) == EState::Completed; }

			/** Runs the task here when nobody claimed it, else blocks until it completes. */
			void Wait();

			const TCHAR* GetDebugName() const { return DebugName; }
			ETaskPriority GetPriority() const { return Priority; }

		protected:
			/** Runs the body and keeps its result. */
			virtual void ExecuteBody() = 0;
			virtual void DestroyBody() = 0;

		private:
			enum class EState : uint8
			{
				Pending,
				Running,
				Completed,
			};

			const TCHAR* DebugName;
			ETaskPriority Priority;
			std::atomic<EState> State{EState::Pending};
			std::mutex Mutex;
			std::condition_variable Finished;
		};

		/** Hands a launched task to the worker pools (or to the held list in hold mode). */
		CORE_API void Schedule(std::shared_ptr<FTaskBase> Task);

		template <typename ResultType>
		class TTaskWithResult : public FTaskBase
		{
		public:
			using FTaskBase::FTaskBase;
			ResultType& GetResult() { return *Result; }

		protected:
			std::optional<ResultType> Result;
		};

		template <>
		class TTaskWithResult<void> : public FTaskBase
		{
		public:
			using FTaskBase::FTaskBase;
		};

		template <typename ResultType, typename BodyType>
		class TExecutableTask final : public TTaskWithResult<ResultType>
		{
		public:
			TExecutableTask(const TCHAR* InDebugName, BodyType&& InBody, ETaskPriority InPriority)
				: TTaskWithResult<ResultType>(InDebugName, InPriority), Body(std::move(InBody))
			{
			}

		private:
			virtual void ExecuteBody() override
			{
				if constexpr (std::is_void_v<ResultType>)
				{
					(*Body)();
				}
				else
				{
					this->Result.emplace((*Body)());
				}
			}
			virtual void DestroyBody() override { Body.reset(); }

			std::optional<BodyType> Body;
		};
	}

	/** A shared handle of a launched task; copies refer to the same task. A default handle is invalid. */
	template <typename ResultType>
	class TTask
	{
	public:
		TTask() = default;

		bool IsValid() const { return Pimpl != nullptr; }

		/** True once the task ran to its end; the body's effects are then visible. */
		bool IsCompleted() const { return !Pimpl || Pimpl->IsCompleted(); }

		/** Waits for completion, running the task here when no worker has claimed it yet. */
		bool Wait() const
		{
			if (Pimpl)
			{
				Pimpl->Wait();
			}
			return true;
		}

		/** Waits, then returns the body's result. */
		template <typename R = ResultType, typename = std::enable_if_t<!std::is_void_v<R>>>
		R& GetResult() const
		{
			Pimpl->Wait();
			return Pimpl->GetResult();
		}

		std::shared_ptr<Private::TTaskWithResult<ResultType>> Pimpl;
	};

	using FTask = TTask<void>;

	/** Launches Body on the worker pools at the given priority. */
	template <typename BodyType>
	TTask<std::invoke_result_t<std::decay_t<BodyType>&>> Launch(const TCHAR* DebugName, BodyType&& Body, ETaskPriority Priority = ETaskPriority::Normal)
	{
		using FBody = std::decay_t<BodyType>;
		using FResult = std::invoke_result_t<FBody&>;
		auto Task = std::make_shared<Private::TExecutableTask<FResult, FBody>>(DebugName, FBody(std::forward<BodyType>(Body)), Priority);
		TTask<FResult> Handle;
		Handle.Pimpl = Task;
		Private::Schedule(std::move(Task));
		return Handle;
	}

	/**
	 * Test seam: while one of these lives, launched tasks are held back from the
	 * workers (a wait still runs them inline); its end hands them to the workers.
	 */
	class CORE_API FScopedHeldLaunches
	{
	public:
		FScopedHeldLaunches();
		~FScopedHeldLaunches();
		FScopedHeldLaunches(const FScopedHeldLaunches&) = delete;
		FScopedHeldLaunches& operator=(const FScopedHeldLaunches&) = delete;

		/** Tasks held so far, claimed or not. */
		static int32 NumHeld();
	};
}
