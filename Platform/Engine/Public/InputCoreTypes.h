#pragma once

// Keys and touch indices as the engine names them. A key is its name; names
// compare without case, so "escape" and "Escape" are one key.

#include "CoreMinimal.h"

/** One input key, identified by name. */
struct FKey
{
	FKey() = default;
	explicit FKey(const FName& InName) : KeyName(InName) {}
	explicit FKey(const TCHAR* InName) : KeyName(InName) {}

	FName GetFName() const { return KeyName; }
	bool IsValid() const { return !KeyName.IsNone(); }
	bool operator==(const FKey& Other) const { return KeyName == Other.KeyName; }
	bool operator!=(const FKey& Other) const { return !(KeyName == Other.KeyName); }

	FName KeyName;
};

/** The keys the stand-in knows by name; any other name is a key as well. */
struct EKeys
{
	static inline const FKey Escape{TEXT("Escape")};
	static inline const FKey LeftMouseButton{TEXT("LeftMouseButton")};
	static inline const FKey RightMouseButton{TEXT("RightMouseButton")};
	static inline const FKey SpaceBar{TEXT("SpaceBar")};
	static inline const FKey Enter{TEXT("Enter")};
};

namespace ETouchIndex
{
	enum Type : int
	{
		Touch1,
		Touch2,
		Touch3,
		Touch4,
		Touch5,
		MAX_TOUCHES = 10,
	};
}
