// The console's table of variables. Lookups take a lock; values are atomics, so
// reading a variable through its pointer needs none.

#include "HAL/IConsoleManager.h"

#include "Misc/CString.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace
{
	// An integer variable that can be read as a number or as text. Set ignores the flags passed to
	// it and leaves the stored ones alone, and a null value is read as "0".
	class FConsoleVariableInt final : public IConsoleVariable
	{
	public:
		FConsoleVariableInt(int32 InValue, const TCHAR* InHelp, EConsoleVariableFlags InFlags)
			: Value(InValue), Help(InHelp ? InHelp : TEXT("")), Flags(InFlags)
		{
		}

		virtual const TCHAR* GetHelp() const override { return *Help; }
		virtual EConsoleVariableFlags GetFlags() const override { return Flags; }
		virtual void Set(const TCHAR* InValue, EConsoleVariableFlags) override { Value.store(FCString::Atoi(InValue ? InValue : TEXT("0"))); }
		virtual int32 GetInt() const override { return Value.load(); }
		virtual float GetFloat() const override { return static_cast<float>(Value.load()); }
		virtual FString GetString() const override { return FString::FromInt(Value.load()); }

	private:
		std::atomic<int32> Value;
		FString Help;
		EConsoleVariableFlags Flags;
	};

	// Orders names without regard to case, so "r.Scale" and "R.SCALE" are one key in the table.
	struct FCaseInsensitiveLess
	{
		bool operator()(const std::string& A, const std::string& B) const { return FCString::Stricmp(A.c_str(), B.c_str()) < 0; }
	};

	class FConsoleManager final : public IConsoleManager
	{
	public:
		// The first registration of a name wins. A second one gets the existing variable back, and
		// its own default, help and flags are dropped, so a value set in between survives.
		virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			// The index operator inserts an empty slot for a new name. It is filled before the
			// lock is released, so a lookup does not meet a null entry.
			std::unique_ptr<IConsoleObject>& Slot = Objects[Name];
			if (!Slot)
			{
				Slot = std::make_unique<FConsoleVariableInt>(DefaultValue, Help, static_cast<EConsoleVariableFlags>(Flags));
			}
			return Slot->AsVariable();
		}

		virtual IConsoleVariable* FindConsoleVariable(const TCHAR* Name, bool bTrackFrequentCalls) const override
		{
			// FindConsoleObject takes the mutex itself. Locking here as well would deadlock,
			// because std::mutex is not recursive.
			IConsoleObject* Object = FindConsoleObject(Name, bTrackFrequentCalls);
			return Object ? Object->AsVariable() : nullptr;
		}

		virtual IConsoleObject* FindConsoleObject(const TCHAR* Name, bool) const override
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			const auto Found = Objects.find(Name ? Name : TEXT(""));
			return Found == Objects.end() ? nullptr : Found->second.get();
		}

		// Finds the entry by address, since the caller holds an object and not a name. Erasing it
		// destroys the object, so pointers handed out earlier must no longer be used. An unknown
		// pointer changes nothing.
		virtual void UnregisterConsoleObject(IConsoleObject* Object, bool) override
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			for (auto It = Objects.begin(); It != Objects.end(); ++It)
			{
				if (It->second.get() == Object)
				{
					Objects.erase(It);
					return;
				}
			}
		}

	private:
		mutable std::mutex Mutex;
		// Each object lives in its own allocation, so the pointers handed out stay valid while
		// other names come and go.
		std::map<std::string, std::unique_ptr<IConsoleObject>, FCaseInsensitiveLess> Objects;
	};
}

IConsoleManager& IConsoleManager::Get()
{
	// Created by the first registration, so it outlives every static TAutoConsoleVariable.
	static FConsoleManager Manager;
	return Manager;
}
