/*
 * Keeps track of live objects and destroys those that nothing needs any more. Constructing a
 * UObject takes a slot in a global array and destroying it gives the slot back; weak pointers,
 * strong counts and root flags all work through the slot index. NewObject-style creation passes
 * name, outer and flags through a thread-local pointer between BeginConstruction and the base
 * constructor, which also marks the object as owned by the collector. CollectGarbage marks from
 * the roots, clears references to what wasn't reached and then destroys it. One mutex guards the
 * array throughout.
 */
#include "UObject/Object.h"

#include "UObject/GCObject.h"
#include "UObject/ReflectionRegistry.h"
#include "UObject/Stack.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/WeakObjectPtr.h"

#include "Misc/ScopeLock.h"

#include <atomic>
#include <vector>

/** Every live object, by slot. A slot's serial number changes when its object dies, which stales weak pointers. */
class FUObjectArray
{
public:
	struct FSlot
	{
		UObject* Object = nullptr;
		// Survives reuse of the slot. A weak pointer that stored serial 1 fails once the object
		// dies and the slot moves on to 2, even if a new object sits there.
		int32 SerialNumber = 1;
		// While above zero, the object is a root for the collector.
		int32 StrongReferences = 0;
		bool bRooted = false;
		/** Made by NewObject, so owned by the collector; other objects (on the stack, members) never are. */
		bool bManaged = false;
	};

	static FUObjectArray& Get()
	{
		static FUObjectArray Array;
		return Array;
	}

	// Must be lockable again by the thread that holds it: CollectGarbage keeps it while
	// destructors call Remove.
	FCriticalSection Mutex;
	std::vector<FSlot> Slots;
	std::vector<int32> FreeSlots;
	// Non-UObject holders of references, asked on each collection to report them.
	TArray<FGCObject*> GCObjects;

	int32 Add(UObject* Object, bool bManaged)
	{
		FScopeLock Lock(&Mutex);
		int32 Index;
		// The slot freed last is reused first; the array grows only when none is free. Growth may
		// move the slots, so don't keep a slot reference after unlocking.
		if (!FreeSlots.empty())
		{
			Index = FreeSlots.back();
			FreeSlots.pop_back();
		}
		else
		{
			Index = static_cast<int32>(Slots.size());
			Slots.emplace_back();
		}
		FSlot& Slot = Slots[static_cast<SIZE_T>(Index)];
		// The serial number is left alone here on purpose: resetting it could revive weak pointers
		// to the slot's previous object.
		Slot.Object = Object;
		Slot.StrongReferences = 0;
		Slot.bRooted = false;
		Slot.bManaged = bManaged;
		return Index;
	}

	void Remove(int32 Index)
	{
		FScopeLock Lock(&Mutex);
		FSlot& Slot = Slots[static_cast<SIZE_T>(Index)];
		Slot.Object = nullptr;
		++Slot.SerialNumber;
		Slot.StrongReferences = 0;
		Slot.bRooted = false;
		FreeSlots.push_back(Index);
	}

	static int32 IndexOf(const UObject* Object) { return Object->InternalIndex; }
	static void ClearIndex(UObject* Object) { Object->InternalIndex = INDEX_NONE; }
};

namespace UE::CoreUObject::Private
{
	namespace
	{
		// One per thread, so objects built at the same time on different threads can't take each
		// other's parameters.
		thread_local const FObjectInitParams* GPendingParams = nullptr;
		std::atomic<int32> GNameCounter{0};
	}

	void BeginConstruction(const FObjectInitParams& Params)
	{
		// Only the address is kept, so Params must live until the base constructor has read it.
		GPendingParams = &Params;
	}

	void EndConstruction(UObject* Object)
	{
		GPendingParams = nullptr;
		(void)Object;
	}

	FString ClassBaseName(const std::type_info& Type)
	{
		const UClass* Class = FReflectionRegistry::Get().FindClassByType(Type);
		return Class ? Class->GetName() : FString(TEXT("Object"));
	}

	FName MakeUniqueObjectName(const std::type_info& Type)
	{
		// The counter is shared by all classes, so two objects in a row might be "Cube_0" and
		// "Mesh_1". Relaxed order is enough because only distinct numbers matter.
		return FName(FString::Printf(TEXT("%s_%d"), *ClassBaseName(Type), GNameCounter.fetch_add(1, std::memory_order_relaxed)));
	}

	UObject* GetTransientPackageForNewObject()
	{
		return GetTransientPackage();
	}

	// Gives the one default object of a type, making it on first request. The lock is held while
	// Make runs, so two threads can't both create it.
	UObject* FindOrMakeClassDefault(const std::type_info& Type, UObject* (*Make)(const FObjectInitParams&))
	{
		// Recursive: a default object's constructor may ask for another class's default.
		// Never destroyed: default objects live until the process ends.
		static FCriticalSection& Mutex = *new FCriticalSection();
		static TArray<TPair<const std::type_info*, UObject*>>& Defaults = *new TArray<TPair<const std::type_info*, UObject*>>();
		FScopeLock Lock(&Mutex);
		for (const TPair<const std::type_info*, UObject*>& Entry : Defaults)
		{
			// Compares the type_info objects and not their addresses, since one type may have
			// several, for instance across shared libraries.
			if (*Entry.Key == Type)
			{
				return Entry.Value;
			}
		}
		FObjectInitParams Params;
		Params.Name = FName(FString(TEXT("Default__")) + ClassBaseName(Type));
		Params.Flags = RF_ClassDefaultObject | RF_Public;
		UObject* Default = Make(Params);
		Default->AddToRoot();
		// Added only after Make returns; defaults requested by the constructor in the meantime
		// have already added their own entries.
		Defaults.Add(TPair<const std::type_info*, UObject*>(&Type, Default));
		return Default;
	}

	void AddStrongReference(UObject* Object)
	{
		FUObjectArray& Array = FUObjectArray::Get();
		FScopeLock Lock(&Array.Mutex);
		++Array.Slots[static_cast<SIZE_T>(Object->GetUniqueID())].StrongReferences;
	}

	void RemoveStrongReference(UObject* Object)
	{
		FUObjectArray& Array = FUObjectArray::Get();
		FScopeLock Lock(&Array.Mutex);
		FUObjectArray::FSlot& Slot = Array.Slots[static_cast<SIZE_T>(Object->GetUniqueID())];
		// Each removal must pair with an earlier add; the slot resets its count when the object
		// dies.
		check(Slot.StrongReferences > 0);
		--Slot.StrongReferences;
	}
}

UObject::UObject()
{
	using namespace UE::CoreUObject::Private;
	// Pending parameters mark an object as made for the collector. One built on the stack or as a
	// member finds none and is never deleted by it.
	const bool bManaged = GPendingParams != nullptr;
	if (GPendingParams)
	{
		// Made by NewObject: outer, name and flags are known before any derived constructor runs.
		OuterPrivate = GPendingParams->Outer;
		NamePrivate = GPendingParams->Name;
		FlagsPrivate = GPendingParams->Flags;
		// Cleared at once, so a UObject member built later by a derived class isn't mistaken for
		// the object being created.
		GPendingParams = nullptr;
	}
	else
	{
		NamePrivate = FName(TEXT("Object"));
	}
	InternalIndex = FUObjectArray::Get().Add(this, bManaged);
}

// Runs after the derived destructors; giving up the slot here is what turns weak pointers stale.
UObject::~UObject()
{
	if (InternalIndex != INDEX_NONE)
	{
		FUObjectArray::Get().Remove(InternalIndex);
		InternalIndex = INDEX_NONE;
	}
}

void UObject::ProcessEvent(const UFunction* Function, void* Parms)
{
	check(Function != nullptr && (Parms != nullptr || Function->NumParms() == 0));
	FFrame Stack(this, Function, Parms);
	const FProperty* Return = Function->GetReturnProperty();
	// The result is written into Parms itself, at the offset of the return property, where the
	// caller reads it afterwards.
	Function->Invoke(this, Stack, Return ? Return->ContainerPtrToValuePtr<uint8>(Parms) : nullptr);
}

// Looks up the dynamic type, and gives null if it isn't registered. Inside a constructor typeid
// names the class under construction, not the final one.
const UClass* UObject::GetClass() const
{
	return FReflectionRegistry::Get().FindClassByType(typeid(*this));
}

bool UObject::IsA(const UClass* SomeBase) const
{
	const UClass* Class = GetClass();
	return Class != nullptr && SomeBase != nullptr && Class->IsChildOf(SomeBase);
}

UObject* UObject::GetOutermost() const
{
	const UObject* Top = this;
	while (Top->OuterPrivate)
	{
		Top = Top->OuterPrivate;
	}
	return const_cast<UObject*>(Top);
}

FString UObject::GetPathName(const UObject* StopOuter) const
{
	if (this == StopOuter)
	{
		return FString(TEXT("None"));
	}
	if (OuterPrivate == nullptr || OuterPrivate == StopOuter)
	{
		return GetName();
	}
	// Objects without an outer play the part of packages here.
	const bool bOuterIsPackage = OuterPrivate->OuterPrivate == nullptr;
	// True when the outer sits directly in a package. In "/Zemlo/Tests/Cube.Cube:Body.Part" only
	// Body meets this and gets the colon; Cube and Part get dots.
	const bool bSubObject = !bOuterIsPackage && OuterPrivate->OuterPrivate->OuterPrivate == nullptr;
	return OuterPrivate->GetPathName(StopOuter) + (bSubObject ? TEXT(":") : TEXT(".")) + GetName();
}

void UObject::MarkAsGarbage()
{
	// A rooted object must leave the root set first, since the collector would otherwise keep it
	// regardless.
	check(!IsRooted());
	bGarbage = true;
}

void UObject::ClearGarbage()
{
	bGarbage = false;
}

void UObject::AddToRoot()
{
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	Array.Slots[static_cast<SIZE_T>(InternalIndex)].bRooted = true;
}

void UObject::RemoveFromRoot()
{
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	Array.Slots[static_cast<SIZE_T>(InternalIndex)].bRooted = false;
}

bool UObject::IsRooted() const
{
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	return Array.Slots[static_cast<SIZE_T>(InternalIndex)].bRooted;
}

UWorld* UObject::GetWorld() const
{
	return OuterPrivate ? OuterPrivate->GetWorld() : nullptr;
}

FWeakObjectPtr& FWeakObjectPtr::operator=(const UObject* Object)
{
	// An object without a slot can't be tracked, so it is treated like null.
	if (Object == nullptr || Object->GetUniqueID() == INDEX_NONE)
	{
		Reset();
		return *this;
	}
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	ObjectIndex = Object->GetUniqueID();
	// Index and serial are a pair: the index finds the slot, and the serial proves that it still
	// holds the same object.
	ObjectSerialNumber = Array.Slots[static_cast<SIZE_T>(ObjectIndex)].SerialNumber;
	return *this;
}

UObject* FWeakObjectPtr::Get(bool bEvenIfGarbage) const
{
	if (ObjectIndex == INDEX_NONE)
	{
		return nullptr;
	}
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	if (ObjectIndex >= static_cast<int32>(Array.Slots.size()))
	{
		return nullptr;
	}
	const FUObjectArray::FSlot& Slot = Array.Slots[static_cast<SIZE_T>(ObjectIndex)];
	if (Slot.SerialNumber != ObjectSerialNumber || Slot.Object == nullptr)
	{
		return nullptr;
	}
	// An object marked as garbage still exists, but is hidden unless the caller asks for it.
	return (bEvenIfGarbage || !Slot.Object->IsGarbage()) ? Slot.Object : nullptr;
}

bool FWeakObjectPtr::IsStale(bool bIncludingGarbage) const
{
	// A pointer that was never set isn't stale. The flag is inverted because counting garbage as
	// stale means Get must not return it.
	return ObjectIndex != INDEX_NONE && Get(!bIncludingGarbage) == nullptr;
}

FGCObject::FGCObject()
{
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	Array.GCObjects.Add(this);
}

// Delegates so that the copy registers its own address; a compiler-made copy would be missing from
// the list, and its references would be ignored.
FGCObject::FGCObject(const FGCObject&) : FGCObject()
{
}

FGCObject::~FGCObject()
{
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	Array.GCObjects.RemoveSingle(this);
}

namespace
{
	/** Reports every reflected strong object reference inside one struct or class instance. */
	void CollectReflectedReferences(const UStruct* Struct, void* Container, FReferenceCollector& Collector)
	{
		static const FName ObjectPropertyName(TEXT("ObjectProperty"));
		static const FName ArrayPropertyName(TEXT("ArrayProperty"));
		static const FName StructPropertyName(TEXT("StructProperty"));
		// Walks up the parents too, as each struct is expected to list only its own properties.
		for (; Struct; Struct = Struct->GetSuperStruct())
		{
			for (const FProperty* Property : Struct->GetProperties())
			{
				const FName Kind = Property->GetClassName();
				if (Kind == ObjectPropertyName)
				{
					// A raw pointer and a TObjectPtr hold the same single pointer.
					Collector.HandleObjectReference(*Property->ContainerPtrToValuePtr<UObject*>(Container));
				}
				else if (Kind == ArrayPropertyName && Property->GetInner() && Property->GetInner()->GetClassName() == ObjectPropertyName)
				{
					// Elements are taken by reference, so the collector can set them to null
					// inside the array.
					for (UObject*& Element : *Property->ContainerPtrToValuePtr<TArray<UObject*>>(Container))
					{
						Collector.HandleObjectReference(Element);
					}
				}
				else if (Kind == StructPropertyName && Property->GetStruct())
				{
					// A nested struct lies inside its container, so its address becomes the
					// container for the recursive call.
					CollectReflectedReferences(Property->GetStruct(), Property->ContainerPtrToValuePtr<uint8>(Container), Collector);
				}
			}
		}
	}

	/** Everything an object keeps alive: its outer, its reflected references and what it reports itself. */
	void CollectObjectReferences(UObject* Object, FReferenceCollector& Collector)
	{
		// An unregistered class has no properties to walk, but can still report references itself
		// below.
		if (const UClass* Class = Object->GetClass())
		{
			CollectReflectedReferences(Class, Object, Collector);
		}
		Object->AddReferencedObjects(Collector);
	}

	// Marks reachable objects by slot index. Newly found ones wait in a list and aren't followed
	// recursively, so long reference chains don't use up the stack.
	class FMarkingCollector final : public FReferenceCollector
	{
	public:
		explicit FMarkingCollector(std::vector<bool>& InReached) : Reached(InReached)
		{
		}

		void HandleObjectReference(UObject*& Object) override
		{
			if (Object == nullptr)
			{
				return;
			}
			if (Object->IsGarbage())
			{
				// Garbage is not kept alive through references; the reference is cleared.
				Object = nullptr;
				return;
			}
			Visit(Object);
		}

		void Visit(UObject* Object)
		{
			const int32 Index = Object->GetUniqueID();
			// Skipping objects already marked is what ends cycles, such as two objects that point
			// at each other.
			if (Index == INDEX_NONE || Reached[static_cast<SIZE_T>(Index)])
			{
				return;
			}
			Reached[static_cast<SIZE_T>(Index)] = true;
			Pending.Add(Object);
		}

		void Drain()
		{
			while (!Pending.IsEmpty())
			{
				UObject* Object = Pending.Pop(EAllowShrinking::No);
				if (UObject* Outer = Object->GetOuter())
				{
					// The outer goes straight to Visit and not through the garbage check, so even
					// an outer marked as garbage stays alive while something inside it is
					// reachable.
					Visit(Outer);
				}
				CollectObjectReferences(Object, *this);
			}
		}

	private:
		std::vector<bool>& Reached;
		TArray<UObject*> Pending;
	};

	/** Clears every reference to an object about to be destroyed. */
	class FClearingCollector final : public FReferenceCollector
	{
	public:
		explicit FClearingCollector(const std::vector<bool>& InDoomed) : Doomed(InDoomed)
		{
		}

		void HandleObjectReference(UObject*& Object) override
		{
			if (Object != nullptr && Object->GetUniqueID() != INDEX_NONE && Doomed[static_cast<SIZE_T>(Object->GetUniqueID())])
			{
				Object = nullptr;
			}
		}

	private:
		const std::vector<bool>& Doomed;
	};
}

// Works in strict order: mark, list the unreached, clear references to them, then destroy. The
// lock is held to the end, so other threads can't add or remove objects meanwhile.
void CollectGarbage(EObjectFlags KeepFlags, bool bPerformFullPurge)
{
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);

	std::vector<bool> Reached(Array.Slots.size(), false);
	FMarkingCollector Collector(Reached);
	for (const FUObjectArray::FSlot& Slot : Array.Slots)
	{
		// Roots are rooted objects, those with strong references and those carrying any of
		// KeepFlags. Objects on the stack or held as members aren't roots by themselves.
		if (Slot.Object && (Slot.bRooted || Slot.StrongReferences > 0 || (KeepFlags != RF_NoFlags && Slot.Object->HasAnyFlags(KeepFlags))))
		{
			Collector.Visit(Slot.Object);
		}
	}
	for (FGCObject* Referencer : Array.GCObjects)
	{
		Referencer->AddReferencedObjects(Collector);
	}
	Collector.Drain();

	TArray<UObject*> Doomed;
	std::vector<bool> bDoomed(Array.Slots.size(), false);
	for (SIZE_T Index = 0; Index < Array.Slots.size(); ++Index)
	{
		// Only objects owned by the collector are doomed; deleting a stack object or member would
		// be invalid.
		if (Array.Slots[Index].Object && Array.Slots[Index].bManaged && !Reached[Index])
		{
			Doomed.Add(Array.Slots[Index].Object);
			bDoomed[Index] = true;
		}
	}
	if (Doomed.IsEmpty())
	{
		return;
	}

	// Objects the collector does not own (members, locals) and referencers may still
	// point at the doomed; their references are cleared before anything is destroyed.
	FClearingCollector Clearer(bDoomed);
	for (SIZE_T Index = 0; Index < Array.Slots.size(); ++Index)
	{
		// Doomed objects are skipped, so they can still see each other's pointers during
		// BeginDestroy.
		if (Array.Slots[Index].Object && !bDoomed[Index])
		{
			CollectObjectReferences(Array.Slots[Index].Object, Clearer);
		}
	}
	for (FGCObject* Referencer : Array.GCObjects)
	{
		Referencer->AddReferencedObjects(Clearer);
	}

	// BeginDestroy runs while weak pointers to the object still resolve; they go
	// stale when the object is deleted at the end.
	for (UObject* Object : Doomed)
	{
		Object->SetFlags(RF_BeginDestroyed);
		// Separate passes let each object start its teardown while all the other doomed ones still
		// exist in memory.
		Object->BeginDestroy();
	}
	for (UObject* Object : Doomed)
	{
		Object->SetFlags(RF_FinishDestroyed);
		Object->FinishDestroy();
	}
	for (UObject* Object : Doomed)
	{
		// The base destructor locks the array again on this thread, frees the slot and raises its
		// serial number.
		delete Object;
	}
}

UObject* GetTransientPackage()
{
	static UObject* TransientPackage = []
	{
		// Made directly: NewObject would give it itself as outer.
		UE::CoreUObject::Private::FObjectInitParams Params;
		Params.Name = FName(TEXT("/Engine/Transient"));
		Params.Flags = RF_Transient | RF_Public;
		UE::CoreUObject::Private::BeginConstruction(Params);
		UObject* Package = new UObject();
		UE::CoreUObject::Private::EndConstruction(Package);
		// Nothing else is sure to refer to this package, so without the root flag a collection
		// could delete it and leave the static pointer dangling.
		Package->AddToRoot();
		return Package;
	}();
	return TransientPackage;
}

// Returns a snapshot that includes objects marked as garbage. The raw pointers keep nothing alive,
// so don't hold them across a collection.
TArray<UObject*> GetAllObjects()
{
	FUObjectArray& Array = FUObjectArray::Get();
	FScopeLock Lock(&Array.Mutex);
	TArray<UObject*> Result;
	for (const FUObjectArray::FSlot& Slot : Array.Slots)
	{
		if (Slot.Object)
		{
			Result.Add(Slot.Object);
		}
	}
	return Result;
}

namespace
{
	// Gives plain UObjects, such as packages, a class record of their own; the builder is empty
	// because no properties are reflected at this level.
	const FRegisterClass GRegisterObject = FRegisterClass::Make<UObject, void>(TEXT("/Script/CoreUObject"), TEXT("Object"), [](TClassBuilder<UObject>&) {});
}
