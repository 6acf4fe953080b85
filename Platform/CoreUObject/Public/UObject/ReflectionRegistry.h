/*
 * Builds run-time descriptions of C++ types and answers lookups of them by name or by type. A
 * static registrant hands the registry an entry with two steps: Create allocates the description
 * with its names and sizes, and Fill runs the type's own builder function over it. The builders
 * append properties and functions, take offsets from member pointers, and let DescribeProperty
 * derive the rest from the C++ type. DescribeProperty looks up other registered types as it goes,
 * so the registry is queried again while a Fill is running. The templates at the end are thin
 * typed fronts for those lookups.
 */
#pragma once

#include "CoreMinimal.h"
#include "Containers/EnumAsByte.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Stack.h"

#include <bit>
#include <initializer_list>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

class UObject;
// A declaration is enough for the traits below, which match these templates by partial
// specialisation.
template <typename T>
class TObjectPtr;
template <typename T>
class TWeakObjectPtr;

// The reflection registry. Each reflected type is registered by a static
// registrant kept beside it (a FRegisterStruct, FRegisterEnum or FRegisterClass
// in the type's .cpp); the registrant only records a builder, and the reflection
// objects are built, in registration order, on the first query and then cached.
//
//   static const FRegisterStruct GRegister = FRegisterStruct::Make<FMyStruct>(TEXT("/Script/MyModule"), TEXT("MyStruct"),
//       [](TStructBuilder<FMyStruct>& B) { B.Property(TEXT("Count"), &FMyStruct::Count, CPF_Edit | CPF_BlueprintVisible); });

class FReflectionRegistry
{
public:
	// Must agree with the object Create allocates: UScriptStruct, UEnum, UClass or UFunction.
	// Create returns only a UField pointer, so this tag is what tells them apart.
	enum class EKind : uint8
	{
		Struct,
		Enum,
		Class,
		/** A function of the package itself: a delegate's signature. */
		Function,
	};

	// Registrants call this during static initialisation, whose order between translation units is
	// not fixed, so it has to work before any given .cpp has set up its own statics.
	static FReflectionRegistry& Get();

	const UPackage* FindPackage(const FName& PackageName);
	/** Every package, in the order its first type was registered. */
	TArray<const UPackage*> GetPackages();

	/** Path "/Script/Package.Name", or a bare name (first match in registration order). */
	const UScriptStruct* FindStruct(const FString& PathOrName);
	const UEnum* FindEnum(const FString& PathOrName);
	const UClass* FindClass(const FString& PathOrName);
	const UFunction* FindFunction(const FString& PathOrName);

	// The by-type lookups ignore top-level const, as typeid does. DescribeProperty tests their
	// result for null and falls back to a generic type text.
	const UScriptStruct* FindStructByType(const std::type_info& Type);
	const UEnum* FindEnumByType(const std::type_info& Type);
	const UClass* FindClassByType(const std::type_info& Type);

	/** Keeps an auxiliary property (array inner, enum underlying) alive for the process. */
	FProperty* NewAuxiliaryProperty();

	// One recorded registration. Both callbacks run after the registrant's Make has returned, so
	// they must own whatever they use.
	struct FPending
	{
		EKind Kind = EKind::Struct;
		FName PackageName;
		FName Name;
		// Points at a type_info, which lives until the program ends, so keeping the address is
		// enough.
		const std::type_info* Type = nullptr;
		/** Allocates the object and fills what lookups of it need (names, sizes). */
		TFunction<UField*()> Create;
		/** Fills the properties; may look other types up. */
		TFunction<void(UField&)> Fill;
	};
	void Register(FPending&& Entry);

private:
	FReflectionRegistry() = default;
	struct FImpl;
	FImpl& GetImpl();
};

namespace UE::CoreUObject::Private
{
	// These traits recognise a template instance and expose its arguments. The match is exact: a
	// class derived from TArray is not recognised and ends up in the struct branch of
	// DescribeProperty.
	template <typename T>
	struct TIsTArrayProp : std::false_type
	{
	};
	template <typename T, typename A>
	struct TIsTArrayProp<TArray<T, A>> : std::true_type
	{
		using Element = T;
	};
	template <typename T>
	struct TIsTSetProp : std::false_type
	{
	};
	// The key functions and allocator are matched but not kept, so sets with custom ones are still
	// recognised.
	template <typename T, typename K, typename A>
	struct TIsTSetProp<TSet<T, K, A>> : std::true_type
	{
		using Element = T;
	};
	template <typename T>
	struct TIsTMapProp : std::false_type
	{
	};
	template <typename K, typename V, typename A, typename F>
	struct TIsTMapProp<TMap<K, V, A, F>> : std::true_type
	{
		using Key = K;
		using Value = V;
	};
	template <typename T>
	struct TIsEnumAsByteProp : std::false_type
	{
	};
	template <typename E>
	struct TIsEnumAsByteProp<TEnumAsByte<E>> : std::true_type
	{
		using Enum = E;
	};
	template <typename T>
	struct TIsObjectPtrProp : std::false_type
	{
	};
	// The value stays false for a raw pointer although Class is given: DescribeProperty finds raw
	// pointers with std::is_pointer_v and uses the value to decide whether to write the TObjectPtr
	// wrapper. For const UFoo* the Class is UFoo.
	template <typename T>
	struct TIsObjectPtrProp<T*> : std::false_type
	{
		using Class = std::remove_cv_t<T>;
	};
	template <typename T>
	struct TIsObjectPtrProp<TObjectPtr<T>> : std::true_type
	{
		using Class = T;
	};
	template <typename T>
	struct TIsWeakObjectPtrProp : std::false_type
	{
	};
	template <typename T>
	struct TIsWeakObjectPtrProp<TWeakObjectPtr<T>> : std::true_type
	{
		using Class = T;
	};

	// Chooses by size and signedness rather than by type name, so different integer types of the
	// same width share one class. FRegisterEnum uses it for the underlying type of an enum.
	template <typename IntType>
	const TCHAR* IntegerPropertyClass()
	{
		// Has to come first: bool is an unsigned type, normally of one byte, and would otherwise
		// be reported as ByteProperty.
		if constexpr (std::is_same_v<IntType, bool>)
		{
			return TEXT("BoolProperty");
		}
		else if constexpr (sizeof(IntType) == 1)
		{
			return std::is_signed_v<IntType> ? TEXT("Int8Property") : TEXT("ByteProperty");
		}
		else if constexpr (sizeof(IntType) == 2)
		{
			return std::is_signed_v<IntType> ? TEXT("Int16Property") : TEXT("UInt16Property");
		}
		else if constexpr (sizeof(IntType) == 4)
		{
			return std::is_signed_v<IntType> ? TEXT("IntProperty") : TEXT("UInt32Property");
		}
		else
		{
			return std::is_signed_v<IntType> ? TEXT("Int64Property") : TEXT("UInt64Property");
		}
	}

	// Keeps the same ladder as IntegerPropertyClass, and the two must change together, since
	// DescribeProperty fills both texts from one type. A uint8, for instance, gives ByteProperty
	// here paired with "uint8".
	template <typename IntType>
	const TCHAR* IntegerCPPType()
	{
		if constexpr (std::is_same_v<IntType, bool>)
		{
			return TEXT("bool");
		}
		else if constexpr (sizeof(IntType) == 1)
		{
			return std::is_signed_v<IntType> ? TEXT("int8") : TEXT("uint8");
		}
		else if constexpr (sizeof(IntType) == 2)
		{
			return std::is_signed_v<IntType> ? TEXT("int16") : TEXT("uint16");
		}
		else if constexpr (sizeof(IntType) == 4)
		{
			return std::is_signed_v<IntType> ? TEXT("int32") : TEXT("uint32");
		}
		else
		{
			return std::is_signed_v<IntType> ? TEXT("int64") : TEXT("uint64");
		}
	}

	/** Fills the type part of a property from its C++ type. */
	template <typename T>
	void DescribeProperty(FProperty& Property)
	{
		FReflectionRegistry& Registry = FReflectionRegistry::Get();
		// The size of the member itself; for a TArray that is the array object, not its contents.
		// FFunctionBuilder::Place needs it to find where the next parameter may start.
		Property.ElementSize = static_cast<int32>(sizeof(T));
		if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>)
		{
			Property.ClassName = FName(IntegerPropertyClass<T>());
			Property.CPPType = IntegerCPPType<T>();
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			Property.ClassName = FName(TEXT("FloatProperty"));
			Property.CPPType = TEXT("float");
		}
		else if constexpr (std::is_same_v<T, double>)
		{
			Property.ClassName = FName(TEXT("DoubleProperty"));
			Property.CPPType = TEXT("double");
		}
		else if constexpr (std::is_same_v<T, FName>)
		{
			Property.ClassName = FName(TEXT("NameProperty"));
			Property.CPPType = TEXT("FName");
		}
		else if constexpr (std::is_same_v<T, FString>)
		{
			Property.ClassName = FName(TEXT("StrProperty"));
			Property.CPPType = TEXT("FString");
		}
		else if constexpr (std::is_same_v<T, FText>)
		{
			Property.ClassName = FName(TEXT("TextProperty"));
			Property.CPPType = TEXT("FText");
		}
		else if constexpr (std::is_enum_v<T>)
		{
			Property.ClassName = FName(TEXT("EnumProperty"));
			// Null if the enum was never registered; the type text then becomes just "enum".
			Property.Enum = Registry.FindEnumByType(typeid(T));
			Property.CPPType = Property.Enum ? Property.Enum->GetCPPType() : FString(TEXT("enum"));
			// The property stores only a pointer to this helper, so the registry has to own it.
			FProperty* Underlying = Registry.NewAuxiliaryProperty();
			Underlying->Name = FName(TEXT("UnderlyingType"));
			// Recurses once only, as an underlying type is an integer. For an enum on uint8 this
			// gives ByteProperty with an ElementSize of 1.
			DescribeProperty<std::underlying_type_t<T>>(*Underlying);
			Property.Underlying = Underlying;
		}
		else if constexpr (TIsEnumAsByteProp<T>::value)
		{
			Property.ClassName = FName(TEXT("ByteProperty"));
			// Shares its class name with a plain uint8 member; it is this pointer that marks the
			// byte as an enum value.
			Property.Enum = Registry.FindEnumByType(typeid(typename TIsEnumAsByteProp<T>::Enum));
			Property.CPPType = FString(TEXT("TEnumAsByte<")) + (Property.Enum ? Property.Enum->GetCPPType() : FString()) + TEXT(">");
		}
		else if constexpr (TIsTArrayProp<T>::value || TIsTSetProp<T>::value)
		{
			using ElementType = typename std::conditional_t<TIsTArrayProp<T>::value, TIsTArrayProp<T>, TIsTSetProp<T>>::Element;
			Property.ClassName = FName(TIsTArrayProp<T>::value ? TEXT("ArrayProperty") : TEXT("SetProperty"));
			FProperty* Inner = Registry.NewAuxiliaryProperty();
			// The element takes the container's name, so the container must be named before it is
			// described. AddProperty sees to that.
			Inner->Name = Property.Name;
			// Must run before the container's type text is put together, because that text
			// includes the element's. TArray<int32> first gives the inner "int32", then
			// "TArray<int32>".
			DescribeProperty<ElementType>(*Inner);
			Property.Inner = Inner;
			Property.CPPType = FString(TIsTArrayProp<T>::value ? TEXT("TArray<") : TEXT("TSet<")) + Inner->CPPType + TEXT(">");
		}
		else if constexpr (TIsTMapProp<T>::value)
		{
			Property.ClassName = FName(TEXT("MapProperty"));
			FProperty* Key = Registry.NewAuxiliaryProperty();
			FProperty* Value = Registry.NewAuxiliaryProperty();
			Key->Name = Property.Name;
			Value->Name = Property.Name;
			DescribeProperty<typename TIsTMapProp<T>::Key>(*Key);
			DescribeProperty<typename TIsTMapProp<T>::Value>(*Value);
			// A map keeps its key in Inner, the slot arrays and sets use for their element, and
			// its value in ValueProp. TMap<FName, float> gets a NameProperty and a FloatProperty.
			Property.Inner = Key;
			Property.ValueProp = Value;
			Property.CPPType = FString(TEXT("TMap<")) + Key->CPPType + TEXT(", ") + Value->CPPType + TEXT(">");
		}
		else if constexpr (std::is_pointer_v<T> || TIsObjectPtrProp<T>::value)
		{
			using ClassType = typename TIsObjectPtrProp<T>::Class;
			Property.ClassName = FName(TEXT("ObjectProperty"));
			// typeid needs a complete class, so the .cpp that registers such a member must include
			// the pointed-to class's header; a forward declaration does not compile.
			Property.PropertyClass = Registry.FindClassByType(typeid(ClassType));
			// The star is added for raw pointers only: UFoo* gives "UFoo*", while TObjectPtr<UFoo>
			// gives "UFoo" here and is wrapped below.
			Property.CPPType = FString(Property.PropertyClass ? Property.PropertyClass->GetCPPName() : FString(TEXT("UObject"))) + (std::is_pointer_v<T> ? TEXT("*") : TEXT(""));
			if constexpr (TIsObjectPtrProp<T>::value)
			{
				Property.CPPType = FString(TEXT("TObjectPtr<")) + Property.CPPType + TEXT(">");
			}
		}
		else if constexpr (TIsWeakObjectPtrProp<T>::value)
		{
			Property.ClassName = FName(TEXT("WeakObjectProperty"));
			Property.PropertyClass = Registry.FindClassByType(typeid(typename TIsWeakObjectPtrProp<T>::Class));
			Property.CPPType = FString(TEXT("TWeakObjectPtr<")) + (Property.PropertyClass ? Property.PropertyClass->GetCPPName() : FString(TEXT("UObject"))) + TEXT(">");
		}
		else
		{
			// The catch-all: a type that matched nothing above is taken for a struct. Members of
			// other kinds, such as delegates, belong in PropertyOfClass.
			Property.ClassName = FName(TEXT("StructProperty"));
			Property.Struct = Registry.FindStructByType(typeid(T));
			// For an unregistered struct the text is the compiler's own type name, which differs
			// between compilers and may be mangled.
			Property.CPPType = Property.Struct ? Property.Struct->GetStructCPPName() : FString(typeid(T).name());
		}
	}

	template <typename OwnerType, typename MemberType>
	int32 MemberOffset(MemberType OwnerType::*Member)
	{
		// Itanium C++ ABI: a data member pointer holds the member's byte offset.
		static_assert(sizeof(Member) == sizeof(PTRINT));
		// For struct { int32 A; float B; } the pointer to B holds 4. A null member pointer is -1
		// in this ABI, so a real member must be passed.
		return static_cast<int32>(std::bit_cast<PTRINT>(Member));
	}

	// Borrows its strings. ApplyMetaData copies them into an FName and an FString, so they need to
	// last only for the builder call.
	struct FMetaPair
	{
		const TCHAR* Key;
		const TCHAR* Value;
	};

	inline void ApplyMetaData(TMap<FName, FString>& Target, std::initializer_list<FMetaPair> Meta)
	{
		for (const FMetaPair& Pair : Meta)
		{
			Target.Add(FName(Pair.Key), FString(Pair.Value));
		}
	}
}

/** Shared part of the builders: appends properties in declaration order. */
class FPropertyListBuilderBase
{
public:
	// Keeps a reference, so the target must outlive the builder.
	explicit FPropertyListBuilderBase(UStruct& InTarget) : Target(InTarget)
	{
	}

	// Attaches to the type or function being built, not to the property added last.
	void MetaData(const TCHAR* Key, const TCHAR* Value) { Target.MetaData.Add(FName(Key), FString(Value)); }

protected:
	// Appends a named property and returns it for the caller to finish; offset, size and type are
	// still unset at this point.
	FProperty& AddProperty(const TCHAR* Name, EPropertyFlags Flags, std::initializer_list<UE::CoreUObject::Private::FMetaPair> Meta)
	{
		TUniquePtr<FProperty> New = MakeUnique<FProperty>();
		New->Name = FName(Name);
		New->PropertyFlags = Flags;
		// Read before the append, so the first property gets 0 and Index equals the position in
		// both arrays.
		New->Index = Target.OwnedProperties.Num();
		UE::CoreUObject::Private::ApplyMetaData(New->MetaData, Meta);
		// Taken before MoveTemp empties the owner. The property lives on the heap, so this pointer
		// and the returned reference stay valid when the arrays grow.
		FProperty* Raw = New.Get();
		Target.OwnedProperties.Add(MoveTemp(New));
		Target.PropertyViews.Add(Raw);
		return *Raw;
	}

	UStruct& Target;
};

/** Fills one struct or class: properties in declaration order. */
template <typename OwnerType>
class TPropertyListBuilder : public FPropertyListBuilderBase
{
public:
	explicit TPropertyListBuilder(UStruct& InTarget) : FPropertyListBuilderBase(InTarget)
	{
	}

	// The member pointer supplies both the offset and the type, so neither can disagree with the
	// struct. The returned reference lets the caller adjust the finished property.
	template <typename MemberType>
	FProperty& Property(const TCHAR* Name, MemberType OwnerType::*Member, EPropertyFlags Flags,
		std::initializer_list<UE::CoreUObject::Private::FMetaPair> Meta = {})
	{
		FProperty& Property = AddProperty(Name, Flags, Meta);
		Property.Offset = UE::CoreUObject::Private::MemberOffset(Member);
		UE::CoreUObject::Private::DescribeProperty<MemberType>(Property);
		return Property;
	}

	/** A member whose property class the registry cannot derive (delegates and the like). */
	template <typename MemberType>
	FProperty& PropertyOfClass(const TCHAR* Name, MemberType OwnerType::*Member, EPropertyFlags Flags, const TCHAR* PropertyClassName,
		const TCHAR* CPPType, std::initializer_list<UE::CoreUObject::Private::FMetaPair> Meta = {})
	{
		// DescribeProperty is not run here, so no inner, enum, struct or class link is filled; the
		// class name and type text are stored just as the caller gives them.
		FProperty& Property = AddProperty(Name, Flags, Meta);
		Property.Offset = UE::CoreUObject::Private::MemberOffset(Member);
		Property.ElementSize = static_cast<int32>(sizeof(MemberType));
		Property.ClassName = FName(PropertyClassName);
		Property.CPPType = CPPType;
		return Property;
	}
};

template <typename StructType>
using TStructBuilder = TPropertyListBuilder<StructType>;

/**
 * Parameters of one reflected function, laid out in declaration order as the members of a C++
 * struct would be, so that a parameter block written as such a struct can be handed to ProcessEvent.
 * A reference parameter is stored by value in the block.
 */
class FFunctionBuilder : public FPropertyListBuilderBase
{
public:
	// Holds the same object twice: the base sees it as a UStruct to append to, while this class
	// needs the UFunction for its layout and script entry.
	explicit FFunctionBuilder(UFunction& InFunction) : FPropertyListBuilderBase(InFunction), Function(InFunction)
	{
	}

	template <typename ParamType>
	FFunctionBuilder& Param(const TCHAR* Name, EPropertyFlags Flags = CPF_Parm, std::initializer_list<UE::CoreUObject::Private::FMetaPair> Meta = {})
	{
		using ValueType = std::remove_cv_t<std::remove_reference_t<ParamType>>;
		// CPF_Parm is added even if the caller passes other flags without it.
		FProperty& Property = AddProperty(Name, Flags | CPF_Parm, Meta);
		UE::CoreUObject::Private::DescribeProperty<ValueType>(Property);
		// Needs the ElementSize set by DescribeProperty, so it comes second.
		Place(Property, alignof(ValueType));
		// The flags follow the declared type: int32& adds CPF_OutParm, const FString& adds
		// CPF_ConstParm and CPF_ReferenceParm, and a parameter passed by value adds nothing.
		if constexpr (std::is_lvalue_reference_v<ParamType> && !std::is_const_v<std::remove_reference_t<ParamType>>)
		{
			Property.PropertyFlags |= CPF_OutParm;
		}
		else if constexpr (std::is_lvalue_reference_v<ParamType>)
		{
			Property.PropertyFlags |= CPF_ConstParm | CPF_ReferenceParm;
		}
		return *this;
	}
	// Takes the next place in the block, so call it after the last Param; FinishNative keeps that
	// order.
	template <typename ReturnType>
	FFunctionBuilder& Return(const TCHAR* Name = TEXT("ReturnValue"))
	{
		using ValueType = std::remove_cv_t<std::remove_reference_t<ReturnType>>;
		FProperty& Property = AddProperty(Name, CPF_Parm | CPF_OutParm | CPF_ReturnParm, {});
		UE::CoreUObject::Private::DescribeProperty<ValueType>(Property);
		Place(Property, alignof(ValueType));
		return *this;
	}
	/** The script entry that ProcessEvent runs. */
	FFunctionBuilder& Native(FNativeFuncPtr Entry)
	{
		Function.Func = Entry;
		return *this;
	}
	/**
	 * The parameters (named in order), the return value and the script entry of a native function,
	 * all taken from its declaration, so that the reflected signature cannot drift from it.
	 */
	template <auto NativeFunction, SIZE_T NumNames>
	FFunctionBuilder& Native(const TCHAR* const (&ParamNames)[NumNames])
	{
		using FNative = UE::CoreUObject::Private::TNativeFunction<NativeFunction>;
		static_assert(NumNames == FNative::NumParams, "one name per parameter");
		int32 Index = 0;
		// Names are matched to types purely by position, the index advancing once per visited
		// parameter. The assertion above checks their number, not their order, so swapped names go
		// unnoticed.
		FNative::VisitParams([this, &ParamNames, &Index]<typename ParamType>()
			{ Param<ParamType>(ParamNames[Index++]); });
		return FinishNative<NativeFunction>();
	}
	// A separate overload is needed for functions without parameters, since C++ has no zero-length
	// array of names to pass.
	template <auto NativeFunction>
	FFunctionBuilder& Native()
	{
		static_assert(UE::CoreUObject::Private::TNativeFunction<NativeFunction>::NumParams == 0, "name the parameters");
		return FinishNative<NativeFunction>();
	}

private:
	template <auto NativeFunction>
	FFunctionBuilder& FinishNative()
	{
		using FNative = UE::CoreUObject::Private::TNativeFunction<NativeFunction>;
		// A void function gets no return property at all, and its block ends with the last
		// parameter.
		if constexpr (!std::is_void_v<typename FNative::Return>)
		{
			Return<typename FNative::Return>();
		}
		return Native(&FNative::Call);
	}

	/** Puts the newest parameter after the previous one at its alignment; the block's size is rounded to the largest alignment. */
	void Place(FProperty& Property, SIZE_T Alignment)
	{
		const TArray<const FProperty*>& Parameters = Function.GetProperties();
		// The newest property is already in the list, so the previous one is at Num - 2. The first
		// parameter has no predecessor and starts at 0.
		const int32 End = Parameters.Num() > 1 ? Parameters[Parameters.Num() - 2]->Offset + Parameters[Parameters.Num() - 2]->ElementSize : 0;
		const int32 Align = static_cast<int32>(Alignment);
		// Rounds up to the next multiple of the alignment. A uint8 at 0 followed by an int32 gives
		// (1 + 3) / 4 * 4 = 4.
		Property.Offset = (End + Align - 1) / Align * Align;
		// Raised before the size is worked out, because the size is rounded to it.
		Function.Alignment = FMath::Max(Function.Alignment, Align);
		// Recomputed after each parameter, so the block is consistent wherever the list stops.
		// With alignment 4, a last uint8 at offset 8 gives (8 + 1 + 3) / 4 * 4 = 12.
		Function.Size = (Property.Offset + Property.ElementSize + Function.Alignment - 1) / Function.Alignment * Function.Alignment;
	}

	UFunction& Function;
};

template <typename ClassType>
class TClassBuilder : public TPropertyListBuilder<ClassType>
{
public:
	explicit TClassBuilder(UClass& InClass) : TPropertyListBuilder<ClassType>(InClass), Class(InClass)
	{
	}

	// Adds to the flags already set, so repeated calls accumulate and none can clear a flag.
	void Flags(EClassFlags InFlags) { Class.ClassFlags = Class.ClassFlags | InFlags; }

	// The class owns the new function; the builder is returned by value and only refers to it, so
	// calls can be chained on the temporary.
	FFunctionBuilder Function(const TCHAR* Name, EFunctionFlags Flags, std::initializer_list<UE::CoreUObject::Private::FMetaPair> Meta = {})
	{
		TUniquePtr<UFunction> New = MakeUnique<UFunction>();
		New->Name = FName(Name);
		// Copied now, so the class must have its package before Fill runs; FRegisterClass's Create
		// step does not set it.
		New->Package = Class.Package;
		New->FunctionFlags = Flags;
		New->OwnerClass = &Class;
		UE::CoreUObject::Private::ApplyMetaData(New->MetaData, Meta);
		UFunction* Raw = New.Get();
		Class.OwnedFunctions.Add(MoveTemp(New));
		Class.FunctionViews.Add(Raw);
		return FFunctionBuilder(*Raw);
	}

private:
	UClass& Class;
};

/** Static registrant of a USTRUCT. */
class FRegisterStruct
{
public:
	// Make does its work as a side effect. The empty object it returns exists so that a static
	// variable's initialiser can trigger the call.
	template <typename StructType, typename BuildType>
	static FRegisterStruct Make(const TCHAR* PackageName, const TCHAR* Name, BuildType&& Build, const TCHAR* CPPName = nullptr)
	{
		FReflectionRegistry::FPending Entry;
		Entry.Kind = FReflectionRegistry::EKind::Struct;
		Entry.PackageName = FName(PackageName);
		Entry.Name = FName(Name);
		Entry.Type = &typeid(StructType);
		// Without an explicit name, "MyStruct" becomes "FMyStruct".
		const FString CPP = CPPName ? FString(CPPName) : FString(TEXT("F")) + Name;
		Entry.Create = [CPP]() -> UField*
		{
			// Hides StructType behind virtual calls so that code knowing only the UScriptStruct
			// can handle instances. The overrides require a default constructor, a destructor and
			// copy assignment.
			struct FOps final : UScriptStruct::ICppStructOps
			{
				// Dest must be raw storage of at least GetSize bytes, aligned to GetAlignment.
				void Construct(void* Dest) const override { new (Dest) StructType(); }
				void Destruct(void* Dest) const override { static_cast<StructType*>(Dest)->~StructType(); }
				// This is assignment, not construction: Dest must already hold a constructed
				// object.
				void Copy(void* Dest, const void* Src) const override { *static_cast<StructType*>(Dest) = *static_cast<const StructType*>(Src); }
				int32 GetSize() const override { return static_cast<int32>(sizeof(StructType)); }
				int32 GetAlignment() const override { return static_cast<int32>(alignof(StructType)); }
			};
			UScriptStruct* Struct = new UScriptStruct();
			Struct->CPPName = CPP;
			Struct->Size = static_cast<int32>(sizeof(StructType));
			Struct->Alignment = static_cast<int32>(alignof(StructType));
			Struct->Ops = MakeUnique<FOps>();
			return Struct;
		};
		// Stores its own copy of the build function, since the caller's lambda is usually a
		// temporary that is gone by the time Fill runs. The copy is const inside this lambda, so a
		// mutable one will not compile.
		Entry.Fill = [Build = std::decay_t<BuildType>(Forward<BuildType>(Build))](UField& Field)
		{
			TStructBuilder<StructType> Builder(static_cast<UStruct&>(Field));
			Build(Builder);
		};
		FReflectionRegistry::Get().Register(MoveTemp(Entry));
		return FRegisterStruct();
	}
};

/** Static registrant of a dynamic delegate's signature function, keyed by the delegate type. */
class FRegisterDelegateSignature
{
public:
	template <typename DelegateType, typename BuildType>
	static FRegisterDelegateSignature Make(const TCHAR* PackageName, const TCHAR* Name, EFunctionFlags Flags, BuildType&& Build)
	{
		FReflectionRegistry::FPending Entry;
		Entry.Kind = FReflectionRegistry::EKind::Function;
		Entry.PackageName = FName(PackageName);
		Entry.Name = FName(Name);
		// The key is the delegate's C++ type, while the object created is the UFunction that
		// describes its parameters.
		Entry.Type = &typeid(DelegateType);
		Entry.Create = [Flags]() -> UField*
		{
			UFunction* Function = new UFunction();
			Function->FunctionFlags = Flags;
			return Function;
		};
		Entry.Fill = [Build = std::decay_t<BuildType>(Forward<BuildType>(Build))](UField& Field)
		{
			// The cast relies on Fill being given the object made by this same entry's Create.
			FFunctionBuilder Builder(static_cast<UFunction&>(Field));
			Build(Builder);
		};
		FReflectionRegistry::Get().Register(MoveTemp(Entry));
		return FRegisterDelegateSignature();
	}
};

/** One enumerator of a registration; accepts scoped and unscoped values. */
struct FEnumEntry
{
	// Any enum value is widened to int64; a uint64 value above the int64 maximum keeps its bits
	// and reads as negative.
	template <typename ValueType>
	FEnumEntry(const TCHAR* InName, ValueType InValue, const TCHAR* InDisplayName = nullptr)
		: Name(InName), Value(static_cast<int64>(InValue)), DisplayName(InDisplayName)
	{
	}
	// Only the pointer is kept until the enum is created, so the text must last that long; string
	// literals do.
	const TCHAR* Name;
	int64 Value;
	const TCHAR* DisplayName;
};

/** Static registrant of a UENUM. Enumerator names are given short; they are stored qualified. */
class FRegisterEnum
{
public:
	template <typename EnumType>
	static FRegisterEnum Make(const TCHAR* PackageName, const TCHAR* Name, UEnum::ECppForm CppForm, std::initializer_list<FEnumEntry> Entries)
	{
		FReflectionRegistry::FPending Entry;
		Entry.Kind = FReflectionRegistry::EKind::Enum;
		Entry.PackageName = FName(PackageName);
		Entry.Name = FName(Name);
		Entry.Type = &typeid(EnumType);
		// The array behind an initializer_list ends with the call to Make, so the entries are
		// copied for the later Create.
		TArray<FEnumEntry> Values(Entries.begin(), static_cast<int32>(Entries.size()));
		const FString EnumName(Name);
		Entry.Create = [EnumName, CppForm, Values]() -> UField*
		{
			UEnum* Enum = new UEnum();
			Enum->CppForm = CppForm;
			// The namespaced form wraps the real enum in a namespace, so "EFoo" is spelled
			// "EFoo::Type" in C++.
			Enum->CPPType = CppForm == UEnum::ECppForm::Namespaced ? EnumName + TEXT("::Type") : EnumName;
			Enum->UnderlyingClassName = FName(UE::CoreUObject::Private::IntegerPropertyClass<std::underlying_type_t<EnumType>>());
			for (const FEnumEntry& Value : Values)
			{
				// Regular enumerators keep their bare name; in the other forms "A" of "EFoo" is
				// stored as "EFoo::A".
				const FString Qualified = CppForm == UEnum::ECppForm::Regular ? FString(Value.Name) : EnumName + TEXT("::") + Value.Name;
				Enum->Names.Add(TPair<FName, int64>(FName(Qualified), Value.Value));
				// One display name is added per enumerator, falling back to the short name, so
				// both arrays share their indices.
				Enum->DisplayNames.Add(Value.DisplayName ? FString(Value.DisplayName) : FString(Value.Name));
			}
			return Enum;
		};
		Entry.Fill = [](UField&) {};
		FReflectionRegistry::Get().Register(MoveTemp(Entry));
		return FRegisterEnum();
	}
};

/** Static registrant of a UCLASS. SuperType is the reflected parent (void for none). */
class FRegisterClass
{
public:
	template <typename ClassType, typename SuperType, typename BuildType>
	static FRegisterClass Make(const TCHAR* PackageName, const TCHAR* Name, BuildType&& Build, const TCHAR* CPPName = nullptr)
	{
		FReflectionRegistry::FPending Entry;
		Entry.Kind = FReflectionRegistry::EKind::Class;
		Entry.PackageName = FName(PackageName);
		Entry.Name = FName(Name);
		Entry.Type = &typeid(ClassType);
		// The default prefix is "U", so a class spelled otherwise, such as an actor with "A", must
		// pass CPPName.
		const FString CPP = CPPName ? FString(CPPName) : FString(TEXT("U")) + Name;
		Entry.Create = [CPP]() -> UField*
		{
			UClass* Class = new UClass();
			Class->CPPName = CPP;
			Class->Size = static_cast<int32>(sizeof(ClassType));
			Class->Alignment = static_cast<int32>(alignof(ClassType));
			// Only concrete objects can be made from their class (a game mode named by the configuration).
			if constexpr (std::is_base_of_v<UObject, ClassType> && !std::is_abstract_v<ClassType> && std::is_default_constructible_v<ClassType>)
			{
				// Captures nothing; the class is fixed by the template, so the caller needs only
				// the UClass to make an instance. Types that fail the test above leave
				// ClassConstructor at its default.
				Class->ClassConstructor = [](UObject* Outer, FName ObjectName, EObjectFlags Flags) -> UObject*
				{ return NewObject<ClassType>(Outer, ObjectName, Flags); };
			}
			return Class;
		};
		Entry.Fill = [Build = std::decay_t<BuildType>(Forward<BuildType>(Build))](UField& Field)
		{
			UClass& Class = static_cast<UClass&>(Field);
			if constexpr (!std::is_void_v<SuperType>)
			{
				// Linked before Build runs, so the builder function already sees the parent. The
				// parent is looked up by type, so it needs a registration of its own.
				Class.SuperStruct = FReflectionRegistry::Get().FindClassByType(typeid(SuperType));
			}
			TClassBuilder<ClassType> Builder(Class);
			Build(Builder);
		};
		FReflectionRegistry::Get().Register(MoveTemp(Entry));
		return FRegisterClass();
	}
};

template <typename T>
const UEnum* StaticEnum()
{
	return FReflectionRegistry::Get().FindEnumByType(typeid(T));
}

template <typename T>
const UScriptStruct* StaticStruct()
{
	return FReflectionRegistry::Get().FindStructByType(typeid(T));
}

template <typename T>
const UClass* StaticClass()
{
	return FReflectionRegistry::Get().FindClassByType(typeid(T));
}

// The outer is accepted to suit existing calls but ignored; packages are found by name alone.
inline const UPackage* FindPackage(const UObject* /*InOuter*/, const TCHAR* PackageName)
{
	return FReflectionRegistry::Get().FindPackage(FName(PackageName));
}

/** Finds a reflected type by path ("/Script/Package.Name") or bare name. */
template <typename T>
const T* FindObject(const UObject* /*Outer*/, const TCHAR* Name)
{
	// The kind of type is chosen at compile time, so only the matching lookup is compiled into
	// each instance.
	if constexpr (std::is_same_v<T, UScriptStruct>)
	{
		return FReflectionRegistry::Get().FindStruct(FString(Name));
	}
	else if constexpr (std::is_same_v<T, UEnum>)
	{
		return FReflectionRegistry::Get().FindEnum(FString(Name));
	}
	else if constexpr (std::is_same_v<T, UClass>)
	{
		return FReflectionRegistry::Get().FindClass(FString(Name));
	}
	else if constexpr (std::is_same_v<T, UFunction>)
	{
		return FReflectionRegistry::Get().FindFunction(FString(Name));
	}
	else if constexpr (std::is_same_v<T, UPackage>)
	{
		// A package is looked up by its whole name, such as "/Script/MyModule", without splitting
		// off a type name.
		return FReflectionRegistry::Get().FindPackage(FName(Name));
	}
	else
	{
		// The condition depends on T, so it fails only when this branch is instantiated, turning
		// an unsupported type into a compile error.
		static_assert(sizeof(T) == 0, "FindObject finds reflected types only");
		return nullptr;
	}
}

// Behaves exactly like FindObject, paths included; a bare name shared by several packages gives
// the one registered first.
template <typename T>
const T* FindFirstObject(const TCHAR* Name)
{
	return FindObject<T>(nullptr, Name);
}
