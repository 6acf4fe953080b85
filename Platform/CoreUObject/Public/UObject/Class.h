#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

// Reflection objects: packages, structs, classes, functions, enumerations and
// their properties. They are built from the registrations of
// UObject/ReflectionRegistry.h on first request and live for the whole process.

class UPackage;
class UEnum;
class UStruct;
class UScriptStruct;
class UClass;
class UFunction;
class UObject;
class FFrame;

/** A reflected function's script entry: reads the parameters from the frame, calls the native function, writes the return value. */
using FNativeFuncPtr = void (*)(UObject* Context, FFrame& Stack, void* const Result);

/** One reflected member. ClassName follows the engine's property classes ("IntProperty", "StructProperty", ...). */
class FProperty
{
public:
	FName GetFName() const { return Name; }
	FString GetName() const { return Name.ToString(); }
	/** The engine's property class, e.g. "EnumProperty", "ByteProperty", "ArrayProperty". */
	FName GetClassName() const { return ClassName; }
	/** The C++ type as written in the header, e.g. "TArray<FZMShape>". */
	const FString& GetCPPType() const { return CPPType; }
	EPropertyFlags GetPropertyFlags() const { return PropertyFlags; }
	bool HasAnyPropertyFlags(EPropertyFlags Flags) const { return (PropertyFlags & Flags) != 0; }
	bool HasAllPropertyFlags(EPropertyFlags Flags) const { return (PropertyFlags & Flags) == Flags; }
	int32 GetOffset_ForInternal() const { return Offset; }
	int32 GetSize() const { return ElementSize; }
	int32 GetIndex() const { return Index; }

	/** EnumProperty: the enumeration; ByteProperty: the enumeration it is bound to, or null. */
	const UEnum* GetEnum() const { return Enum; }
	/** EnumProperty: the property of the underlying integer. */
	const FProperty* GetUnderlyingProperty() const { return Underlying; }
	/** StructProperty: the struct. */
	const UScriptStruct* GetStruct() const { return Struct; }
	/** ArrayProperty, SetProperty: the element property; MapProperty: the key property. */
	const FProperty* GetInner() const { return Inner; }
	/** MapProperty: the value property. */
	const FProperty* GetValueProperty() const { return ValueProp; }
	/** ObjectProperty and friends: the referenced class. */
	const UClass* GetPropertyClass() const { return PropertyClass; }

	const FString* FindMetaData(const FName& Key) const { return MetaData.Find(Key); }
	bool HasMetaData(const FName& Key) const { return MetaData.Contains(Key); }
	FString GetMetaData(const FName& Key) const { return MetaData.FindRef(Key); }

	template <typename ValueType>
	ValueType* ContainerPtrToValuePtr(void* Container) const
	{
		return reinterpret_cast<ValueType*>(static_cast<uint8*>(Container) + Offset);
	}
	template <typename ValueType>
	const ValueType* ContainerPtrToValuePtr(const void* Container) const
	{
		return reinterpret_cast<const ValueType*>(static_cast<const uint8*>(Container) + Offset);
	}

	// Filled by the registry.
	FName Name;
	FName ClassName;
	FString CPPType;
	EPropertyFlags PropertyFlags = CPF_None;
	int32 Offset = 0;
	int32 ElementSize = 0;
	int32 Index = 0;
	const UEnum* Enum = nullptr;
	const FProperty* Underlying = nullptr;
	const UScriptStruct* Struct = nullptr;
	const FProperty* Inner = nullptr;
	const FProperty* ValueProp = nullptr;
	const UClass* PropertyClass = nullptr;
	TMap<FName, FString> MetaData;
};

class UField
{
public:
	virtual ~UField() = default;

	FName GetFName() const { return Name; }
	FString GetName() const { return Name.ToString(); }
	const UPackage* GetPackage() const { return Package; }
	const UPackage* GetOutermost() const { return Package; }
	/** "/Script/Package.Name". */
	FString GetPathName() const;

	const FString* FindMetaData(const FName& Key) const { return MetaData.Find(Key); }
	bool HasMetaData(const FName& Key) const { return MetaData.Contains(Key); }
	FString GetMetaData(const FName& Key) const { return MetaData.FindRef(Key); }

	FName Name;
	const UPackage* Package = nullptr;
	TMap<FName, FString> MetaData;
};

class UStruct : public UField
{
public:
	/** Properties in declaration order (own ones only). */
	const TArray<const FProperty*>& GetProperties() const { return PropertyViews; }
	const FProperty* FindPropertyByName(const FName& InName) const;
	const UStruct* GetSuperStruct() const { return SuperStruct; }
	int32 GetPropertiesSize() const { return Size; }
	int32 GetMinAlignment() const { return Alignment; }

	const UStruct* SuperStruct = nullptr;
	int32 Size = 0;
	int32 Alignment = 1;
	TArray<TUniquePtr<FProperty>> OwnedProperties;
	TArray<const FProperty*> PropertyViews;
};

class UScriptStruct : public UStruct
{
public:
	/** The struct's construct, destruct and copy operations. */
	struct ICppStructOps
	{
		virtual ~ICppStructOps() = default;
		virtual void Construct(void* Dest) const = 0;
		virtual void Destruct(void* Dest) const = 0;
		virtual void Copy(void* Dest, const void* Src) const = 0;
		virtual bool Identical(const void* A, const void* B, bool& bOutResult) const { return false; }
		virtual int32 GetSize() const = 0;
		virtual int32 GetAlignment() const = 0;
	};

	/** "FZMShape" for the struct registered as "ZMShape". */
	FString GetStructCPPName() const { return CPPName; }
	int32 GetStructureSize() const { return Size; }
	const ICppStructOps* GetCppStructOps() const { return Ops.Get(); }

	/** Constructs ArrayDim defaults in raw memory. */
	void InitializeStruct(void* Dest, int32 ArrayDim = 1) const;
	void DestroyStruct(void* Dest, int32 ArrayDim = 1) const;
	void CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim = 1) const;

	FString CPPName;
	TUniquePtr<ICppStructOps> Ops;
};

class UFunction : public UStruct
{
public:
	EFunctionFlags GetFunctionFlags() const { return FunctionFlags; }
	bool HasAnyFunctionFlags(EFunctionFlags Flags) const { return (FunctionFlags & Flags) != 0; }
	bool HasAllFunctionFlags(EFunctionFlags Flags) const { return (FunctionFlags & Flags) == Flags; }
	const UClass* GetOwnerClass() const { return OwnerClass; }
	/** The return value's property, or null. */
	const FProperty* GetReturnProperty() const;
	int32 NumParms() const { return PropertyViews.Num(); }
	/** Runs the script entry on Obj with the frame of one call; Result addresses the return value's storage, or is null. */
	void Invoke(UObject* Obj, FFrame& Stack, void* const Result) const;

	EFunctionFlags FunctionFlags = FUNC_None;
	const UClass* OwnerClass = nullptr;
	/** The script entry; null for a function that only describes a signature (a delegate's). */
	FNativeFuncPtr Func = nullptr;
};

class UClass : public UStruct
{
public:
	/** Makes an instance (outer, name, flags); null for a class that cannot be made by name. */
	using FClassConstructor = UObject* (*)(UObject* Outer, FName Name, EObjectFlags Flags);

	const UClass* GetSuperClass() const { return static_cast<const UClass*>(SuperStruct); }
	EClassFlags GetClassFlags() const { return ClassFlags; }
	bool HasAnyClassFlags(EClassFlags Flags) const { return (ClassFlags & Flags) != 0; }
	bool IsChildOf(const UStruct* Other) const;
	/** Functions in declaration order. */
	const TArray<const UFunction*>& GetFunctions() const { return FunctionViews; }
	const UFunction* FindFunctionByName(const FName& InName) const;
	/** The C++ name, e.g. "UZMRuntimeCollisionLibrary" for the class registered as "ZMRuntimeCollisionLibrary". */
	FString GetPrefixCPP() const { return CPPName.Left(1); }
	const FString& GetCPPName() const { return CPPName; }

	EClassFlags ClassFlags = CLASS_None;
	FString CPPName;
	FClassConstructor ClassConstructor = nullptr;
	TArray<TUniquePtr<UFunction>> OwnedFunctions;
	TArray<const UFunction*> FunctionViews;
};

class UEnum : public UField
{
public:
	enum class ECppForm : uint8
	{
		/** enum E { A }: names are plain. */
		Regular,
		/** namespace E { enum Type { A }; }: names are "E::A". */
		Namespaced,
		/** enum class E { A }: names are "E::A". */
		EnumClass,
	};

	ECppForm GetCppForm() const { return CppForm; }
	/** The C++ type, e.g. "EZMHullType" or "ECollisionEnabled::Type". */
	const FString& GetCPPType() const { return CPPType; }
	int32 NumEnums() const { return Names.Num(); }
	/** The qualified name, e.g. "EZMHullType::Convex". */
	FName GetNameByIndex(int32 Index) const;
	/** The name without the enumeration's prefix, e.g. "Convex". */
	FString GetNameStringByIndex(int32 Index) const;
	int64 GetValueByIndex(int32 Index) const;
	FName GetNameByValue(int64 Value) const;
	FString GetNameStringByValue(int64 Value) const;
	/** Accepts the qualified or the short name. */
	int32 GetIndexByName(const FName& InName) const;
	int64 GetValueByName(const FName& InName) const;
	int32 GetIndexByValue(int64 Value) const;
	bool IsValidEnumValue(int64 Value) const { return GetIndexByValue(Value) != INDEX_NONE; }
	int64 GetMaxEnumValue() const;
	/** The underlying integer type's property class, e.g. "ByteProperty". */
	FName GetUnderlyingClassName() const { return UnderlyingClassName; }
	FString GetDisplayNameTextStringByIndex(int32 Index) const;

	ECppForm CppForm = ECppForm::EnumClass;
	FString CPPType;
	FName UnderlyingClassName;
	TArray<TPair<FName, int64>> Names;
	TArray<FString> DisplayNames;
};

/** A script package's registry, or the record of an asset package the loader read (its flags). */
class UPackage
{
public:
	FName GetFName() const { return Name; }
	FString GetName() const { return Name.ToString(); }
	bool HasAnyPackageFlags(uint32 FlagsToCheck) const { return (PackageFlags & FlagsToCheck) != 0; }
	void SetPackageFlags(uint32 NewFlags) { PackageFlags |= NewFlags; }
	/** In registration order. */
	const TArray<const UScriptStruct*>& GetStructs() const { return Structs; }
	const TArray<const UEnum*>& GetEnums() const { return Enums; }
	const TArray<const UClass*>& GetClasses() const { return Classes; }
	/** The package's own functions (delegate signatures), in registration order. */
	const TArray<const UFunction*>& GetFunctions() const { return Functions; }

	FName Name;
	TArray<const UScriptStruct*> Structs;
	TArray<const UEnum*> Enums;
	TArray<const UClass*> Classes;
	TArray<const UFunction*> Functions;
	uint32 PackageFlags = PKG_None;
};
