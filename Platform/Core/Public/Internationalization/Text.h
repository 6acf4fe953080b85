/*
 * Wraps display strings in a value type whose copies share one immutable, reference-counted block
 * of namespace, key and source. The factories for names, numbers and culture-invariant strings all
 * go through FromString, while the macros for localised text go through FromLocalized. Format
 * turns each argument into a text first and hands the array to FormatOrdered. Queries such as
 * IsEmpty and EqualTo work on the result of ToString, not on the key.
 */
#pragma once

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"
#include "Misc/Optional.h"
#include "Templates/SharedPointer.h"
#include "UObject/NameTypes.h"

#include <iosfwd>

// FText: display text. The stand-in does no translation: a text shows its source
// string, and localised texts keep their namespace and key for inspection.

class FText
{
	friend class FTextInspector;

public:
	FText() = default;

	static const FText& GetEmpty();
	static FText FromString(const FString& String);
	static FText FromString(FString&& String);
	static FText FromName(const FName& Name) { return FromString(Name.ToString()); }
	static FText AsCultureInvariant(const FString& String) { return FromString(String); }
	static FText AsCultureInvariant(FString&& String) { return FromString(MoveTemp(String)); }
	static FText AsNumber(int32 Value) { return FromString(FString::FromInt(Value)); }
	static FText AsNumber(double Value) { return FromString(FString::SanitizeFloat(Value)); }
	/** The text of NSLOCTEXT and LOCTEXT. */
	static FText FromLocalized(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* Source);

	/** Replaces "{0}", "{1}", ... in the pattern by the arguments' display strings. */
	template <typename... ArgTypes>
	static FText Format(const FText& Pattern, const ArgTypes&... Args)
	{
		// The leading empty text keeps the array from having zero length when there are no
		// arguments. Passing Values + 1 skips it, so with two arguments the array holds three
		// texts, "{0}" maps to Values[1] and NumArgs is 2.
		const FText Values[] = {FText(), ToText(Args)...};
		return FormatOrdered(Pattern, Values + 1, static_cast<int32>(sizeof...(Args)));
	}

	const FString& ToString() const;
	FString BuildSourceString() const { return ToString(); }
	bool IsEmpty() const { return ToString().IsEmpty(); }
	bool IsEmptyOrWhitespace() const { return ToString().TrimStartAndEnd().IsEmpty(); }
	// Decided by the key alone: a text with a namespace but an empty key still counts as
	// invariant.
	bool IsCultureInvariant() const { return !Data || Data->Key.IsEmpty(); }
	bool EqualTo(const FText& Other) const { return ToString().Equals(Other.ToString(), ESearchCase::CaseSensitive); }
	bool EqualToCaseIgnored(const FText& Other) const { return ToString().Equals(Other.ToString(), ESearchCase::IgnoreCase); }
	// Compares the shared block, not the characters, so texts that read the same can differ here.
	// Empty texts match each other whatever their blocks.
	bool IdenticalTo(const FText& Other) const { return Data == Other.Data || (IsEmpty() && Other.IsEmpty()); }

private:
	struct FTextData
	{
		FString Namespace;
		FString Key;
		FString Source;
	};

	// These overloads fix what Format accepts. A float promotes to double, but an int64 or uint32
	// is ambiguous between int32 and double and does not compile.
	static FText ToText(const FText& Value) { return Value; }
	static FText ToText(const FString& Value) { return FromString(Value); }
	static FText ToText(const TCHAR* Value) { return FromString(FString(Value)); }
	static FText ToText(const FName& Value) { return FromName(Value); }
	static FText ToText(int32 Value) { return AsNumber(Value); }
	static FText ToText(double Value) { return AsNumber(Value); }
	static FText FormatOrdered(const FText& Pattern, const FText* Args, int32 NumArgs);

	// Null in a default-constructed text, so check it before reading a field.
	TSharedPtr<const FTextData, ESPMode::ThreadSafe> Data;
};

/** Reads what a text was made from; tests use it to check localisation keys. */
class FTextInspector
{
public:
	static TOptional<FString> GetNamespace(const FText& Text);
	static TOptional<FString> GetKey(const FText& Text);
	static const FString* GetSourceString(const FText& Text);
	static const FString& GetDisplayString(const FText& Text) { return Text.ToString(); }
};

std::ostream& operator<<(std::ostream& Stream, const FText& Text);

#define NSLOCTEXT(InNamespace, InKey, InTextLiteral) FText::FromLocalized(TEXT(InNamespace), TEXT(InKey), TEXT(InTextLiteral))
// LOCTEXT_NAMESPACE must be defined as a string literal wherever this macro is used.
#define LOCTEXT(InKey, InTextLiteral) FText::FromLocalized(TEXT(LOCTEXT_NAMESPACE), TEXT(InKey), TEXT(InTextLiteral))
#define INVTEXT(InTextLiteral) FText::AsCultureInvariant(FString(TEXT(InTextLiteral)))
