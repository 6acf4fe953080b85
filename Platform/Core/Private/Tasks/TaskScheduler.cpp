// The worker pools behind UE::Tasks: foreground workers take high- and
// normal-priority tasks, background workers take those and the background
// priorities. Each queue is first in, first out. An idle worker sleeps on its
// own wake-up, and a new task wakes the worker that went idle last, so bursts of
// short tasks keep landing on the same few warm threads (their caches and their
// allocator arenas) instead of rotating through every worker.

#include "Async/TaskGraphInterfaces.h"
#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace
{
	std::atomic<int32> GWorkerThreadsOverride{0};

	bool IsBackground(UE::Tasks::ETaskPriority Priority)
	{
		return Priority >= UE::Tasks::ETaskPriority::BackgroundHigh;
	}

	class FScheduler
	{
	public:
		static FScheduler& Get()
		{
			static FScheduler Scheduler;
			return Scheduler;
		}

		~FScheduler() { Stop(); }

		void Start(int32 NumForeground, int32 NumBackground)
		{
			std::lock_guard<std::mutex> StartGuard(StartMutex);
			StopLocked();
			StartLocked(NumForeground, NumBackground);
		}

		void Stop()
		{
			std::lock_guard<std::mutex> StartGuard(StartMutex);
			StopLocked();
		}

		bool IsRunning() const { return bRunning.load(); }
		int32 NumForeground() const { return bRunning.load() ? ForegroundCount : 0; }
		int32 NumBackground() const { return bRunning.load() ? BackgroundCount : 0; }

		void Schedule(std::shared_ptr<UE::Tasks::Private::FTaskBase> Task)
		{
			if (!bRunning.load())
			{
				// A process that launches a task before the engine started the pools gets the default ones.
				std::lock_guard<std::mutex> StartGuard(StartMutex);
				if (!bRunning.load())
				{
					const int32 Count = FPlatformMisc::NumberOfWorkerThreadsToSpawn();
					StartLocked(Count, Count);
				}
			}
			std::condition_variable* Wake;
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				if (HoldDepth > 0)
				{
					Held.push_back(std::move(Task));
					return;
				}
				Wake = Enqueue(std::move(Task));
			}
			if (Wake)
			{
				Wake->notify_one();
			}
		}

		void Hold()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			++HoldDepth;
		}

		void Release()
		{
			std::vector<std::condition_variable*> Wakes;
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				if (--HoldDepth > 0)
				{
					return;
				}
				for (std::shared_ptr<UE::Tasks::Private::FTaskBase>& Task : Held)
				{
					if (std::condition_variable* Wake = Enqueue(std::move(Task)))
					{
						Wakes.push_back(Wake);
					}
				}
				Held.clear();
			}
			for (std::condition_variable* Wake : Wakes)
			{
				Wake->notify_one();
			}
		}

		int32 NumHeld()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return static_cast<int32>(Held.size());
		}

	private:
		using FTaskPtr = std::shared_ptr<UE::Tasks::Private::FTaskBase>;

		/** One worker's sleep: it waits on its own wake-up until a launch picks it (bPicked) or the pools stop. */
		struct FWorkerSlot
		{
			std::condition_variable Wake;
			bool bPicked = false;
		};

		void StartLocked(int32 NumForeground, int32 NumBackground)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			bStopping = false;
			IdleForeground.clear();
			IdleBackground.clear();
			ForegroundCount = std::max(0, NumForeground);
			BackgroundCount = std::max(0, NumBackground);
			Slots.clear();
			for (int32 Index = 0; Index < ForegroundCount + BackgroundCount; ++Index)
			{
				Slots.push_back(std::make_unique<FWorkerSlot>());
			}
			for (int32 Index = 0; Index < ForegroundCount + BackgroundCount; ++Index)
			{
				Workers.emplace_back([this, Slot = Slots[Index].get(), bBackground = Index >= ForegroundCount]
					{ WorkerLoop(*Slot, bBackground); });
			}
			bRunning.store(true);
		}

		void StopLocked()
		{
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				bStopping = true;
				for (const std::unique_ptr<FWorkerSlot>& Slot : Slots)
				{
					Slot->Wake.notify_all();
				}
			}
			for (std::thread& Worker : Workers)
			{
				Worker.join();
			}
			Workers.clear();
			Slots.clear();
			IdleForeground.clear();
			IdleBackground.clear();
			bRunning.store(false);
		}

		/**
		 * Queues a task (the caller holds Mutex) and picks the most recently idle worker that may
		 * take it, returning its wake-up, or null when none is idle: a busy worker looks at the
		 * queues again anyway. One wake-up per task, given after the lock is released: waking
		 * every worker for each launch costs more than the work of short tasks.
		 */
		std::condition_variable* Enqueue(FTaskPtr Task)
		{
			const bool bBackgroundTask = IsBackground(Task->GetPriority());
			(bBackgroundTask ? Background : Foreground).push_back(std::move(Task));
			std::vector<FWorkerSlot*>& Idle = !bBackgroundTask && !IdleForeground.empty() ? IdleForeground : IdleBackground;
			if (Idle.empty())
			{
				return nullptr;
			}
			FWorkerSlot* Slot = Idle.back();
			Idle.pop_back();
			Slot->bPicked = true;
			return &Slot->Wake;
		}

		FTaskPtr PopFor(bool bBackgroundWorker)
		{
			if (!Foreground.empty())
			{
				FTaskPtr Task = std::move(Foreground.front());
				Foreground.pop_front();
				return Task;
			}
			if (bBackgroundWorker && !Background.empty())
			{
				FTaskPtr Task = std::move(Background.front());
				Background.pop_front();
				return Task;
			}
			return nullptr;
		}

		void WorkerLoop(FWorkerSlot& Slot, bool bBackgroundWorker)
		{
			std::vector<FWorkerSlot*>& Idle = bBackgroundWorker ? IdleBackground : IdleForeground;
			for (;;)
			{
				FTaskPtr Task;
				{
					std::unique_lock<std::mutex> Lock(Mutex);
					for (;;)
					{
						Task = PopFor(bBackgroundWorker);
						if (Task || bStopping)
						{
							break;
						}
						// Picked workers have been taken off the idle list by the launch that picked them.
						Slot.bPicked = false;
						Idle.push_back(&Slot);
						Slot.Wake.wait(Lock, [&]
							{ return Slot.bPicked || bStopping; });
						if (!Slot.bPicked)
						{
							Idle.erase(std::find(Idle.begin(), Idle.end(), &Slot));
						}
					}
					if (!Task)
					{
						// Stopping with nothing left for this worker.
						return;
					}
				}
				// A waiter may have run it already; the claim decides.
				Task->TryExecute();
			}
		}

		std::mutex StartMutex;
		std::mutex Mutex;
		std::vector<std::unique_ptr<FWorkerSlot>> Slots;
		// Idle workers, the most recently idle last.
		std::vector<FWorkerSlot*> IdleForeground;
		std::vector<FWorkerSlot*> IdleBackground;
		std::deque<FTaskPtr> Foreground;
		std::deque<FTaskPtr> Background;
		std::vector<FTaskPtr> Held;
		std::vector<std::thread> Workers;
		int32 HoldDepth = 0;
		int32 ForegroundCount = 0;
		int32 BackgroundCount = 0;
		bool bStopping = false;
		std::atomic<bool> bRunning{false};
	};
}

bool UE::Tasks::Private::FTaskBase::TryExecute()
{
	EState Expected = EState::Pending;
	if (!State.compare_exchange_strong(Expected, EState::Running, std::memory_order_acq_rel))
	{
		return false;
	}
	ExecuteBody();
	DestroyBody();
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		State.store(EState::Completed, std::memory_order_release);
	}
	Finished.notify_all();
	return true;
}

void UE::Tasks::Private::FTaskBase::Wait()
{
	if (IsCompleted() || TryExecute())
	{
		return;
	}
	std::unique_lock<std::mutex> Lock(Mutex);
	Finished.wait(Lock, [this]
		{ return State.load(std::memory_order_acquire) == EState::Completed; });
}

void UE::Tasks::Private::Schedule(std::shared_ptr<FTaskBase> Task)
{
	FScheduler::Get().Schedule(std::move(Task));
}

UE::Tasks::FScopedHeldLaunches::FScopedHeldLaunches()
{
	FScheduler::Get().Hold();
}

UE::Tasks::FScopedHeldLaunches::~FScopedHeldLaunches()
{
	FScheduler::Get().Release();
}

int32 UE::Tasks::FScopedHeldLaunches::NumHeld()
{
	return FScheduler::Get().NumHeld();
}

void FTaskGraphInterface::Startup(int32 NumThreads, int32 NumBackgroundThreads)
{
	FScheduler::Get().Start(NumThreads, NumBackgroundThreads < 0 ? NumThreads : NumBackgroundThreads);
}

void FTaskGraphInterface::Shutdown()
{
	FScheduler::Get().Stop();
}

bool FTaskGraphInterface::IsRunning()
{
	return FScheduler::Get().IsRunning();
}

FTaskGraphInterface& FTaskGraphInterface::Get()
{
	static FTaskGraphInterface Interface;
	return Interface;
}

int32 FTaskGraphInterface::GetNumWorkerThreads() const
{
	return FScheduler::Get().NumForeground();
}

int32 FTaskGraphInterface::GetNumBackgroundThreads() const
{
	return FScheduler::Get().NumBackground();
}

int32 FPlatformMisc::NumberOfCoresIncludingHyperthreads()
{
	return std::max(1, static_cast<int32>(std::thread::hardware_concurrency()));
}

int32 FPlatformMisc::NumberOfWorkerThreadsToSpawn()
{
	const int32 Override = GWorkerThreadsOverride.load();
	return Override > 0 ? Override : std::max(1, NumberOfCoresIncludingHyperthreads() - 2);
}

void FPlatformMisc::SetNumberOfWorkerThreadsToSpawnForTesting(int32 Count)
{
	GWorkerThreadsOverride.store(std::max(0, Count));
}
