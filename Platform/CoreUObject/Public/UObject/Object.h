#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#include <type_traits>
#include <typeinfo>

class UClass;
class UFunction;
class UPackage;
class UWorld;
class UObject;
class FReferenceCollector;

namespace UE::CoreUObject::Private
{
	/** What NewObject hands to the object's constructor (outer, name, flags). */
	struct FObjectInitParams
	{
		UObject* Outer = nullptr;
		FName Name;
		EObjectFlags Flags = RF_NoFlags;
	};
	void BeginConstruction(const FObjectInitParams& Params);
	void EndConstruction(UObject* Object);
	FName MakeUniqueObjectName(const std::type_info& Type);
	COREUOBJECT_API UObject* GetTransientPackageForNewObject();
	/** The class default object of a type: made once on first request, rooted, flagged RF_ClassDefaultObject. */
	COREUOBJECT_API UObject* FindOrMakeClassDefault(const std::type_info& Type, UObject* (*Make)(const FObjectInitParams&));
}

/**
 * Base of every engine object. Objects are made with NewObject and owned by the
 * garbage collector (CollectGarbage): an object lives while it is rooted, held by
 * a TStrongObjectPtr or an FGCObject, or reachable from such an object through
 * its outer or the references its AddReferencedObjects reports.
 */
class COREUOBJECT_API UObject
{
public:
	UObject();
	virtual ~UObject();
	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	FName GetFName() const { return NamePrivate; }
	FString GetName() const { return NamePrivate.ToString(); }
	/** Outer names from the outermost down, "." after a package and ":" after a sub-object's outer. */
	FString GetPathName(const UObject* StopOuter = nullptr) const;
	/** The outermost object of the outer chain (this object when it has no outer). */
	UObject* GetOutermost() const;
	/** The record of the asset package the loader read this object from; nullptr for an object made in memory. */
	UPackage* GetPackage() const;
	UObject* GetOuter() const { return OuterPrivate; }
	template <typename T>
	T* GetTypedOuter() const
	{
		for (UObject* Outer = OuterPrivate; Outer; Outer = Outer->GetOuter())
		{
			if (T* Typed = dynamic_cast<T*>(Outer))
			{
				return Typed;
			}
		}
		return nullptr;
	}
	/** The reflected class of this object's dynamic type, or null when that type is not registered. */
	const UClass* GetClass() const;
	template <typename T>
	bool IsA() const
	{
		return dynamic_cast<const T*>(this) != nullptr;
	}
	/** By the reflected class of this object's dynamic type; false when either is not registered. */
	bool IsA(const UClass* SomeBase) const;
	bool IsTemplate() const { return HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject); }
	/** Index in the object array; unique among live objects. */
	int32 GetUniqueID() const { return InternalIndex; }

	EObjectFlags GetFlags() const { return FlagsPrivate; }
	void SetFlags(EObjectFlags NewFlags) { FlagsPrivate |= NewFlags; }
	void ClearFlags(EObjectFlags FlagsToClear) { FlagsPrivate &= ~FlagsToClear; }
	bool HasAnyFlags(EObjectFlags FlagsToCheck) const { return (FlagsPrivate & FlagsToCheck) != 0; }
	bool HasAllFlags(EObjectFlags FlagsToCheck) const { return (FlagsPrivate & FlagsToCheck) == FlagsToCheck; }

	/** Marks the object as garbage: IsValid fails from now on, and the next collection destroys it. */
	void MarkAsGarbage();
	void ClearGarbage();
	bool IsGarbage() const { return bGarbage; }
	/** Rooted objects are never collected. */
	void AddToRoot();
	void RemoveFromRoot();
	bool IsRooted() const;

	virtual void PostInitProperties() {}
	virtual void BeginDestroy() {}
	virtual void FinishDestroy() {}
	virtual bool IsReadyForFinishDestroy() { return true; }
	/** The world this object belongs to; by default the outer's. */
	virtual UWorld* GetWorld() const;
	/** Reports the objects this one keeps alive; references to garbage may be cleared by the collector. */
	virtual void AddReferencedObjects(FReferenceCollector& Collector) {}
	/**
	 * Calls a reflected function through its script entry. Parms is the parameter block, laid out as
	 * the function's parameter properties (the return value last); out parameters and the return value
	 * are written into it. A static function is called on its class's default object.
	 */
	virtual void ProcessEvent(const UFunction* Function, void* Parms);

	/** Not thread-safe with respect to the collector; call on the game thread. */
	bool IsUnreachable() const { return false; }

private:
	friend void UE::CoreUObject::Private::EndConstruction(UObject*);
	friend class FUObjectArray;

	FName NamePrivate;
	UObject* OuterPrivate = nullptr;
	EObjectFlags FlagsPrivate = RF_NoFlags;
	int32 InternalIndex = INDEX_NONE;
	bool bGarbage = false;
};

/** True for a live object that is not garbage. */
inline bool IsValid(const UObject* Test)
{
	return Test != nullptr && !Test->IsGarbage();
}

inline bool IsValidChecked(const UObject* Test)
{
	check(Test != nullptr);
	return !Test->IsGarbage();
}

namespace UE::CoreUObject::Private
{
	template <typename T>
	T* ConstructObject(const FObjectInitParams& Params)
	{
		static_assert(std::is_base_of_v<UObject, T>, "only UObjects are made here");
		BeginConstruction(Params);
		T* Object = new T();
		EndConstruction(Object);
		Object->PostInitProperties();
		return Object;
	}
}

/** Makes a collector-owned object; a null outer means the transient package, as in the engine. */
template <typename T = UObject>
T* NewObject(UObject* Outer = nullptr, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
	UE::CoreUObject::Private::FObjectInitParams Params;
	Params.Outer = Outer ? Outer : UE::CoreUObject::Private::GetTransientPackageForNewObject();
	Params.Name = Name.IsNone() ? UE::CoreUObject::Private::MakeUniqueObjectName(typeid(T)) : Name;
	Params.Flags = Flags;
	return UE::CoreUObject::Private::ConstructObject<T>(Params);
}

template <typename T>
T* Cast(UObject* Object)
{
	return dynamic_cast<T*>(Object);
}

template <typename T>
const T* Cast(const UObject* Object)
{
	return dynamic_cast<const T*>(Object);
}

template <typename T>
T* CastChecked(UObject* Object)
{
	T* Result = dynamic_cast<T*>(Object);
	check(Result != nullptr);
	return Result;
}

template <typename T>
T* ExactCast(UObject* Object)
{
	return Object && typeid(*Object) == typeid(T) ? static_cast<T*>(Object) : nullptr;
}

/** The class default object of T (RF_ClassDefaultObject, rooted, no outer); game code reads its defaults. */
template <typename T>
T* GetMutableDefault()
{
	return static_cast<T*>(UE::CoreUObject::Private::FindOrMakeClassDefault(typeid(T), [](const UE::CoreUObject::Private::FObjectInitParams& Params) -> UObject*
		{ return UE::CoreUObject::Private::ConstructObject<T>(Params); }));
}

template <typename T>
const T* GetDefault()
{
	return GetMutableDefault<T>();
}

/** What AddReferencedObjects reports to. A reference to a garbage object is cleared instead of followed. */
class COREUOBJECT_API FReferenceCollector
{
public:
	virtual ~FReferenceCollector() = default;

	template <typename T>
	void AddReferencedObject(T*& Object)
	{
		UObject* Base = Object;
		HandleObjectReference(Base);
		if (Base == nullptr)
		{
			Object = nullptr;
		}
	}
	template <typename T>
	void AddReferencedObject(const T*& Object)
	{
		UObject* Base = const_cast<T*>(Object);
		HandleObjectReference(Base);
		if (Base == nullptr)
		{
			Object = nullptr;
		}
	}
	template <typename T>
	void AddReferencedObjects(TArray<T*>& Objects)
	{
		for (T*& Object : Objects)
		{
			AddReferencedObject(Object);
		}
	}
	template <typename PtrType>
	void AddReferencedObject(PtrType& Ptr) requires requires(PtrType& P) { P.GetReferenceToCollect(); }
	{
		AddReferencedObject(Ptr.GetReferenceToCollect());
	}
	template <typename PtrType>
	void AddReferencedObjects(TArray<PtrType>& Ptrs) requires requires(PtrType& P) { P.GetReferenceToCollect(); }
	{
		for (PtrType& Ptr : Ptrs)
		{
			AddReferencedObject(Ptr.GetReferenceToCollect());
		}
	}

	virtual void HandleObjectReference(UObject*& Object) = 0;
};

/** Object pointer member, as the engine's TObjectPtr: behaves as a raw pointer. */
template <typename T>
class TObjectPtr
{
public:
	TObjectPtr() = default;
	TObjectPtr(std::nullptr_t)
	{
	}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TObjectPtr(U* InObject) : Object(InObject)
	{
	}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TObjectPtr(const TObjectPtr<U>& Other) : Object(Other.Get())
	{
	}

	T* Get() const { return Object; }
	operator T*() const { return Object; }
	T* operator->() const { return Object; }
	T& operator*() const { return *Object; }
	explicit operator bool() const { return Object != nullptr; }
	T*& GetReferenceToCollect() { return Object; }

	template <typename U>
	bool operator==(const TObjectPtr<U>& Other) const { return Object == Other.Get(); }
	template <typename U>
	bool operator==(U* Other) const { return Object == Other; }
	bool operator==(std::nullptr_t) const { return Object == nullptr; }

	friend uint32 GetTypeHash(const TObjectPtr& Ptr) { return PointerHash(Ptr.Object); }

private:
	T* Object = nullptr;
};

template <typename T>
T* ToRawPtr(const TObjectPtr<T>& Ptr)
{
	return Ptr.Get();
}

/** Runs a full collection: destroys every object nothing keeps alive. Game thread only. */
COREUOBJECT_API void CollectGarbage(EObjectFlags KeepFlags = RF_NoFlags, bool bPerformFullPurge = true);

/** An outer for objects that belong to nothing in particular; always alive. */
COREUOBJECT_API UObject* GetTransientPackage();

/** The live objects of the object array, in creation-slot order. */
COREUOBJECT_API TArray<UObject*> GetAllObjects();

/** Iterates a snapshot of the live objects of type T (not garbage). */
template <typename T = UObject>
class TObjectIterator
{
public:
	TObjectIterator()
	{
		for (UObject* Object : GetAllObjects())
		{
			if (T* Typed = dynamic_cast<T*>(Object); Typed && IsValid(Object))
			{
				Objects.Add(Typed);
			}
		}
	}
	explicit operator bool() const { return Index < Objects.Num(); }
	TObjectIterator& operator++()
	{
		++Index;
		return *this;
	}
	T* operator*() const { return Objects[Index]; }
	T* operator->() const { return Objects[Index]; }

private:
	TArray<T*> Objects;
	int32 Index = 0;
};

// Weak pointers and dynamic delegates come with every object header, as with the engine's generated code.
#include "UObject/WeakObjectPtr.h"
