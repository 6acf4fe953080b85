/*
 * Lets reflection-marked headers compile as ordinary C++ and supplies the flag sets that
 * hand-written registration passes instead. The markup macros discard their arguments, so what a
 * type really exposes is decided by the flags given to the builders, not by the specifiers in its
 * header. The flag enums are unscoped with a fixed unsigned underlying type, and most have
 * operators that cast to it and back so that combined flags keep their enum type. Which operators
 * exist differs from enum to enum.
 */
#pragma once

#include "HAL/Platform.h"
#include "Misc/EnumClassFlags.h"

// The engine's reflection markup. The header tool's work is done by hand-written
// registration beside each type (see UObject/ReflectionRegistry.h), so the markup
// compiles away.

#define UCLASS(...)
// The arguments vanish before compilation, so a changed specifier has no effect until the matching
// registration is changed as well.
#define USTRUCT(...)
#define UENUM(...)
#define UINTERFACE(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define UDELEGATE(...)
#define UMETA(...)
#define UPARAM(...)
// Declares no members and leaves the access level as it was: in a class, what follows stays
// private until a specifier is written. Reflected types therefore get no static members from it,
// and code asks the StaticClass, StaticStruct and StaticEnum templates instead.
#define GENERATED_BODY(...)
#define GENERATED_USTRUCT_BODY(...)
#define GENERATED_UCLASS_BODY(...)
#define GENERATED_UINTERFACE_BODY(...)
#define GENERATED_IINTERFACE_BODY(...)

/** Property flags, as the engine's CPF_ values. */
enum EPropertyFlags : uint64
{
	CPF_None = 0,
	CPF_Edit = 0x0000000000000001,
	CPF_ConstParm = 0x0000000000000002,
	CPF_BlueprintVisible = 0x0000000000000004,
	CPF_ExportObject = 0x0000000000000008,
	CPF_BlueprintReadOnly = 0x0000000000000010,
	CPF_Net = 0x0000000000000020,
	CPF_EditFixedSize = 0x0000000000000040,
	CPF_Parm = 0x0000000000000080,
	CPF_OutParm = 0x0000000000000100,
	CPF_ZeroConstructor = 0x0000000000000200,
	// FFunctionBuilder::Return sets this with CPF_Parm and CPF_OutParm, 0x80 | 0x100 | 0x400 =
	// 0x580, so code that gathers outputs by CPF_OutParm meets the return value too.
	CPF_ReturnParm = 0x0000000000000400,
	CPF_DisableEditOnTemplate = 0x0000000000000800,
	CPF_Transient = 0x0000000000002000,
	CPF_Config = 0x0000000000004000,
	CPF_DisableEditOnInstance = 0x0000000000010000,
	CPF_EditConst = 0x0000000000020000,
	CPF_GlobalConfig = 0x0000000000040000,
	CPF_InstancedReference = 0x0000000000080000,
	CPF_DuplicateTransient = 0x0000000000200000,
	CPF_SaveGame = 0x0000000001000000,
	CPF_NoClear = 0x0000000002000000,
	CPF_ReferenceParm = 0x0000000008000000,
	CPF_BlueprintAssignable = 0x0000000010000000,
	CPF_Deprecated = 0x0000000020000000,
	CPF_IsPlainOldData = 0x0000000040000000,
	// From here on the values lie above bit 31, so holding property flags in a 32-bit integer
	// would silently drop them.
	CPF_EditorOnly = 0x0000000800000000,
	CPF_AdvancedDisplay = 0x0000040000000000,
	CPF_Protected = 0x0000080000000000,
	CPF_BlueprintCallable = 0x0000100000000000,
	CPF_ExposeOnSpawn = 0x0001000000000000,
	CPF_NativeAccessSpecifierPublic = 0x0010000000000000,
	CPF_NativeAccessSpecifierProtected = 0x0020000000000000,
	CPF_NativeAccessSpecifierPrivate = 0x0040000000000000,
};
// The built-in operator would yield a plain integer, which does not convert back to the enum
// implicitly. It is constexpr because the specifier constants below are computed with it.
inline constexpr EPropertyFlags operator|(EPropertyFlags A, EPropertyFlags B) { return static_cast<EPropertyFlags>(static_cast<uint64>(A) | static_cast<uint64>(B)); }
inline constexpr EPropertyFlags operator&(EPropertyFlags A, EPropertyFlags B) { return static_cast<EPropertyFlags>(static_cast<uint64>(A) & static_cast<uint64>(B)); }
inline constexpr EPropertyFlags operator~(EPropertyFlags A) { return static_cast<EPropertyFlags>(~static_cast<uint64>(A)); }
inline EPropertyFlags& operator|=(EPropertyFlags& A, EPropertyFlags B) { return A = A | B; }

/** What the common UPROPERTY specifiers set. */
namespace UE::CoreUObject::PropertySpecifiers
{
	inline constexpr EPropertyFlags EditAnywhere = CPF_Edit;
	// 0x1 | 0x20000 = 0x20001: the property still counts as CPF_Edit, so a test for editability
	// has to look at CPF_EditConst as well.
	inline constexpr EPropertyFlags VisibleAnywhere = CPF_Edit | CPF_EditConst;
	inline constexpr EPropertyFlags BlueprintReadWrite = CPF_BlueprintVisible;
	// Carries the visible bit too, 0x4 | 0x10 = 0x14, so CPF_BlueprintVisible alone does not mean
	// writable.
	inline constexpr EPropertyFlags BlueprintReadOnly = CPF_BlueprintVisible | CPF_BlueprintReadOnly;
	inline constexpr EPropertyFlags BlueprintAssignable = CPF_BlueprintAssignable;
}

/** Function flags, as the engine's FUNC_ values. */
enum EFunctionFlags : uint32
{
	FUNC_None = 0x00000000,
	FUNC_Final = 0x00000001,
	FUNC_RequiredAPI = 0x00000002,
	FUNC_BlueprintAuthorityOnly = 0x00000004,
	FUNC_BlueprintCosmetic = 0x00000008,
	FUNC_Net = 0x00000040,
	FUNC_Exec = 0x00000200,
	FUNC_Native = 0x00000400,
	FUNC_Event = 0x00000800,
	FUNC_Static = 0x00002000,
	FUNC_MulticastDelegate = 0x00010000,
	FUNC_Public = 0x00020000,
	FUNC_Private = 0x00040000,
	FUNC_Protected = 0x00080000,
	FUNC_Delegate = 0x00100000,
	FUNC_HasOutParms = 0x00400000,
	FUNC_HasDefaults = 0x00800000,
	FUNC_BlueprintCallable = 0x04000000,
	FUNC_BlueprintEvent = 0x08000000,
	FUNC_BlueprintPure = 0x10000000,
	FUNC_EditorOnly = 0x20000000,
	FUNC_Const = 0x40000000,
};
// Only | and & are overloaded here; ~ on a function flag gives a uint32 that must be cast back.
inline constexpr EFunctionFlags operator|(EFunctionFlags A, EFunctionFlags B) { return static_cast<EFunctionFlags>(static_cast<uint32>(A) | static_cast<uint32>(B)); }
inline constexpr EFunctionFlags operator&(EFunctionFlags A, EFunctionFlags B) { return static_cast<EFunctionFlags>(static_cast<uint32>(A) & static_cast<uint32>(B)); }

/** Class flags, as the engine's CLASS_ values. */
enum EClassFlags : uint32
{
	CLASS_None = 0x00000000,
	CLASS_Abstract = 0x00000001,
	CLASS_Config = 0x00000004,
	CLASS_Transient = 0x00000008,
	CLASS_Native = 0x00000080,
	CLASS_MinimalAPI = 0x00080000,
	CLASS_RequiredAPI = 0x00100000,
	CLASS_Deprecated = 0x02000000,
};
// There is no |= for class flags, which is why TClassBuilder::Flags writes the assignment out in
// full.
inline constexpr EClassFlags operator|(EClassFlags A, EClassFlags B) { return static_cast<EClassFlags>(static_cast<uint32>(A) | static_cast<uint32>(B)); }
inline constexpr EClassFlags operator&(EClassFlags A, EClassFlags B) { return static_cast<EClassFlags>(static_cast<uint32>(A) & static_cast<uint32>(B)); }

/** Package flags, as the engine's PKG_ values. */
enum EPackageFlags : uint32
{
	PKG_None = 0x00000000,
	/** Saved without its editor-only data: the cooker's output. */
	PKG_FilterEditorOnly = 0x80000000,
};

/** Object flags, as the engine's RF_ values. */
enum EObjectFlags : uint32
{
	RF_NoFlags = 0x00000000,
	RF_Public = 0x00000001,
	RF_Standalone = 0x00000002,
	RF_MarkAsNative = 0x00000004,
	RF_Transactional = 0x00000008,
	RF_ClassDefaultObject = 0x00000010,
	RF_ArchetypeObject = 0x00000020,
	RF_Transient = 0x00000040,
	RF_MarkAsRootSet = 0x00000080,
	RF_BeginDestroyed = 0x00008000,
	RF_FinishDestroyed = 0x00010000,
};
inline constexpr EObjectFlags operator|(EObjectFlags A, EObjectFlags B) { return static_cast<EObjectFlags>(static_cast<uint32>(A) | static_cast<uint32>(B)); }
inline constexpr EObjectFlags operator&(EObjectFlags A, EObjectFlags B) { return static_cast<EObjectFlags>(static_cast<uint32>(A) & static_cast<uint32>(B)); }
// Meant for masks: 0x41 & ~RF_Transient clears 0x40 and leaves 0x01, RF_Public.
inline constexpr EObjectFlags operator~(EObjectFlags A) { return static_cast<EObjectFlags>(~static_cast<uint32>(A)); }
inline EObjectFlags& operator|=(EObjectFlags& A, EObjectFlags B) { return A = A | B; }
inline EObjectFlags& operator&=(EObjectFlags& A, EObjectFlags B) { return A = A & B; }
