/*
 * Builds texts around shared, constant data that holds a namespace, a key and a source string.
 * Displaying a text yields its source string. The key decides whether a text counts as localized:
 * plain strings and formatted results carry an empty one, and FTextInspector then reports neither
 * namespace nor key.
 */
#include "Internationalization/Text.h"

#include <ostream>

const FText& FText::GetEmpty()
{
	static const FText Empty;
	return Empty;
}

FText FText::FromString(const FString& String)
{
	FText Text;
	Text.Data = MakeShared<const FTextData, ESPMode::ThreadSafe>(FTextData{FString(), FString(), String});
	return Text;
}

FText FText::FromString(FString&& String)
{
	FText Text;
	Text.Data = MakeShared<const FTextData, ESPMode::ThreadSafe>(FTextData{FString(), FString(), MoveTemp(String)});
	return Text;
}

FText FText::FromLocalized(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* Source)
{
	FText Text;
	Text.Data = MakeShared<const FTextData, ESPMode::ThreadSafe>(FTextData{FString(Namespace), FString(Key), FString(Source)});
	return Text;
}

const FString& FText::ToString() const
{
	static const FString EmptyString;
	// The static string gives a text without data something to refer to after the call returns.
	return Data ? Data->Source : EmptyString;
}

// Replaces "{0}", "{1}" and so on with the arguments. Braces that do not hold a valid index are
// copied as they stand, and inserted text is not searched for further placeholders.
FText FText::FormatOrdered(const FText& Pattern, const FText* Args, int32 NumArgs)
{
	const FString& Source = Pattern.ToString();
	FString Result;
	for (int32 Index = 0; Index < Source.Len(); ++Index)
	{
		if (Source[Index] == '{')
		{
			// Close is counted from Index, not from the start of the pattern. A value of 1 means
			// "{}", and a missing brace gives a negative value, so both fail the test below.
			const int32 Close = Source.Mid(Index).Find(TEXT("}"));
			if (Close > 1)
			{
				const FString Inner = Source.Mid(Index + 1, Close - 1);
				int32 ArgIndex = 0;
				if (LexTryParseString(ArgIndex, *Inner) && ArgIndex >= 0 && ArgIndex < NumArgs)
				{
					Result += Args[ArgIndex].ToString();
					// Lands on the closing brace, and the loop's own step then passes it. In
					// "{0}!" Index goes from 0 to 2, then to 3, the exclamation mark.
					Index += Close;
					continue;
				}
			}
		}
		Result.AppendChar(Source[Index]);
	}
	return FromString(MoveTemp(Result));
}

TOptional<FString> FTextInspector::GetNamespace(const FText& Text)
{
	if (Text.Data && !Text.Data->Key.IsEmpty())
	{
		return Text.Data->Namespace;
	}
	return TOptional<FString>();
}

TOptional<FString> FTextInspector::GetKey(const FText& Text)
{
	if (Text.Data && !Text.Data->Key.IsEmpty())
	{
		return Text.Data->Key;
	}
	return TOptional<FString>();
}

const FString* FTextInspector::GetSourceString(const FText& Text)
{
	return Text.Data ? &Text.Data->Source : nullptr;
}

std::ostream& operator<<(std::ostream& Stream, const FText& Text)
{
	return Stream << Text.ToString().ToStdString();
}
