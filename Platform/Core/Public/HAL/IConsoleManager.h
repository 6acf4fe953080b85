#pragma once

// Console variables: named int32 settings registered by TAutoConsoleVariable from
// static initialisers, found and set by name (without case) through
// IConsoleManager, and read from any thread.

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

#include <atomic>

enum EConsoleVariableFlags : uint32
{
	ECVF_Default = 0x0,
	ECVF_Cheat = 0x1,
	ECVF_ReadOnly = 0x4,
	ECVF_SetByConstructor = 0x0,
	ECVF_SetByCode = 0x0B000000,
	ECVF_SetByConsole = 0x0D000000,
};

class IConsoleVariable;

/** Anything registered with the console. */
class IConsoleObject
{
public:
	virtual ~IConsoleObject() = default;
	virtual const TCHAR* GetHelp() const = 0;
	virtual EConsoleVariableFlags GetFlags() const = 0;
	virtual IConsoleVariable* AsVariable() { return nullptr; }
};

/** A console variable; reads and writes are atomic, so any thread may use it. */
class IConsoleVariable : public IConsoleObject
{
public:
	/** Sets the value from its text form (a number; anything else reads as 0). */
	virtual void Set(const TCHAR* InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) = 0;
	void Set(int32 InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(*FString::FromInt(InValue), SetBy); }
	virtual int32 GetInt() const = 0;
	virtual float GetFloat() const = 0;
	virtual FString GetString() const = 0;
	virtual IConsoleVariable* AsVariable() override { return this; }
};

/** The process's console. */
class CORE_API IConsoleManager
{
public:
	static IConsoleManager& Get();

	/** Registers an int32 variable; a name already taken returns the existing variable unchanged. */
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;

	/** The variable of that name (case ignored), or null. */
	virtual IConsoleVariable* FindConsoleVariable(const TCHAR* Name, bool bTrackFrequentCalls = true) const = 0;

	virtual IConsoleObject* FindConsoleObject(const TCHAR* Name, bool bTrackFrequentCalls = true) const = 0;

	/** Removes and destroys a registered object. */
	virtual void UnregisterConsoleObject(IConsoleObject* Object, bool bKeepState = true) = 0;

protected:
	virtual ~IConsoleManager() = default;
};

template <typename T>
class TAutoConsoleVariable;

/** An int32 console variable that lives from its construction (usually static initialisation) to its destruction. */
template <>
class TAutoConsoleVariable<int32>
{
public:
	TAutoConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default)
		: Variable(IConsoleManager::Get().RegisterConsoleVariable(Name, DefaultValue, Help, Flags))
	{
	}
	~TAutoConsoleVariable() { IConsoleManager::Get().UnregisterConsoleObject(Variable); }
	TAutoConsoleVariable(const TAutoConsoleVariable&) = delete;
	TAutoConsoleVariable& operator=(const TAutoConsoleVariable&) = delete;

	int32 GetValueOnAnyThread() const { return Variable->GetInt(); }
	int32 GetValueOnGameThread() const { return Variable->GetInt(); }
	IConsoleVariable* AsVariable() const { return Variable; }
	IConsoleVariable* operator->() const { return Variable; }

private:
	IConsoleVariable* Variable;
};
