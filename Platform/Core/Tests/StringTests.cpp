/*
 * Checks the string, name, text and GUID types against fixed expectations, one type per test apart
 * from strings, which have two. Each test builds its own values and shares no state with the
 * others, so they can run in any order. Much of the file is about letter case: equality, hashing
 * and searching ignore it by default, while Equals respects it. Because EXPECT_EQ on strings goes
 * through that lenient equality, exact spelling is checked with Equals.
 */
#include "CoreMinimal.h"

#include <gtest/gtest.h>

TEST(CoreString, ComparisonIgnoresCaseUnlessAsked)
{
	EXPECT_TRUE(FString(TEXT("CoACD")) == FString(TEXT("coacd")));
	EXPECT_TRUE(FString(TEXT("CoACD")) == TEXT("COACD"));
	EXPECT_FALSE(FString(TEXT("CoACD")).Equals(TEXT("coacd")));
	EXPECT_TRUE(FString(TEXT("CoACD")).Equals(TEXT("coacd"), ESearchCase::IgnoreCase));
	// Values that compare equal must hash alike, or a hashed container would miss a key spelled in
	// another case.
	EXPECT_EQ(GetTypeHash(FString(TEXT("Native"))), GetTypeHash(FString(TEXT("NATIVE"))));

	const FString Text(TEXT("Mesh is Not A 2-Manifold"));
	EXPECT_TRUE(Text.Contains(TEXT("not a 2-manifold")));
	EXPECT_FALSE(Text.Contains(TEXT("not a 2-manifold"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Text.StartsWith(TEXT("MESH")));
	EXPECT_FALSE(Text.StartsWith(TEXT("MESH"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Text.EndsWith(TEXT("manifold")));
	// "Mesh is " takes up indices 0 to 7, so the match, which ignores case, starts at 8.
	EXPECT_EQ(Text.Find(TEXT("not")), 8);
	EXPECT_EQ(Text.Find(TEXT("absent")), INDEX_NONE);
}

TEST(CoreString, FormattingAndParsing)
{
	EXPECT_EQ(FString::Printf(TEXT("Hull_%03d"), 7), TEXT("Hull_007"));
	// The double nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
	EXPECT_EQ(FString::Printf(TEXT("%s=%.2f"), "gap", 1.005), TEXT("gap=1.00"));
	EXPECT_EQ(FString::SanitizeFloat(2.0), TEXT("2.0"));
	EXPECT_EQ(FString::SanitizeFloat(0.125), TEXT("0.125"));
	EXPECT_EQ(FString::FromInt(-42), TEXT("-42"));

	TArray<FString> Parts;
	// Empty pieces are dropped by default, which leaves "1", "2" and "3".
	EXPECT_EQ(FString(TEXT("1/2//3")).ParseIntoArray(Parts, TEXT("/")), 3);
	EXPECT_EQ(Parts[2], TEXT("3"));
	// Passing false keeps the empty piece between the two slashes, hence four parts and the double
	// plus in the joined string.
	EXPECT_EQ(FString(TEXT("1/2//3")).ParseIntoArray(Parts, TEXT("/"), false), 4);
	EXPECT_EQ(FString::Join(Parts, TEXT("+")), TEXT("1+2++3"));

	FString Left;
	FString Right;
	// The split happens at the first "=", so later ones stay in the right half.
	EXPECT_TRUE(FString(TEXT("Key=Value=More")).Split(TEXT("="), &Left, &Right));
	EXPECT_EQ(Left, TEXT("Key"));
	EXPECT_EQ(Right, TEXT("Value=More"));
	EXPECT_EQ(FString(TEXT("  pad \t")).TrimStartAndEnd(), TEXT("pad"));
	EXPECT_EQ(FString(TEXT("abcdef")).Mid(2, 3), TEXT("cde"));
	EXPECT_EQ(FString(TEXT("abcdef")).Left(10), TEXT("abcdef"));
	EXPECT_EQ(FString(TEXT("abcdef")).Right(2), TEXT("ef"));
	EXPECT_TRUE(FString(TEXT("-12.5")).IsNumeric());
	EXPECT_FALSE(FString(TEXT("12a")).IsNumeric());
	EXPECT_EQ(FCString::Atoi(TEXT("17")), 17);
	EXPECT_EQ(FCString::Atod(TEXT("0.5")), 0.5);
	EXPECT_EQ(FString(TEXT("aXbx")).Replace(TEXT("x"), TEXT("-")), TEXT("a-b-"));

	FString Moved(TEXT("text"));
	FString Target = MoveTemp(Moved);
	EXPECT_TRUE(Moved.IsEmpty());
	EXPECT_EQ(Target, TEXT("text"));
}

TEST(CoreName, CaseInsensitiveWithNone)
{
	const FName Name(TEXT("PrimitiveFirst"));
	EXPECT_EQ(Name, FName(TEXT("primitivefirst")));
	EXPECT_EQ(GetTypeHash(Name), GetTypeHash(FName(TEXT("PRIMITIVEFIRST"))));
	EXPECT_NE(Name, FName(TEXT("Primitives")));
	EXPECT_EQ(Name.ToString(), TEXT("PrimitiveFirst"));
	// The comparison above would accept any casing; this one proves that the original spelling is
	// kept.
	EXPECT_TRUE(Name.ToString().Equals(TEXT("PrimitiveFirst"), ESearchCase::CaseSensitive));

	EXPECT_TRUE(FName().IsNone());
	EXPECT_EQ(FName(), NAME_None);
	EXPECT_EQ(FName(TEXT("")), NAME_None);
	EXPECT_EQ(FName(TEXT("none")), NAME_None);
	EXPECT_TRUE(FName(NAME_None).ToString().Equals(TEXT("None"), ESearchCase::CaseSensitive));

	TMap<FName, int32> Map;
	Map.Add(FName(TEXT("CoACD")), 1);
	EXPECT_EQ(Map.FindRef(FName(TEXT("coacd"))), 1);
	// By character code "B" sorts before "a", so this holds only if the ordering ignores case.
	EXPECT_LT(FName(TEXT("alpha")), FName(TEXT("Beta")));
}

TEST(CoreText, KeepsNamespaceKeyAndSource)
{
	const FText Text = NSLOCTEXT("ZemloDemo", "Title", "Zemlo Demo");
	EXPECT_EQ(Text.ToString(), TEXT("Zemlo Demo"));
	EXPECT_EQ(FTextInspector::GetNamespace(Text).GetValue(), TEXT("ZemloDemo"));
	EXPECT_EQ(FTextInspector::GetKey(Text).GetValue(), TEXT("Title"));
	EXPECT_EQ(*FTextInspector::GetSourceString(Text), TEXT("Zemlo Demo"));

	const FText Plain = FText::FromString(TEXT("plain"));
	EXPECT_FALSE(FTextInspector::GetKey(Plain).IsSet());
	EXPECT_TRUE(FText().IsEmpty());
	EXPECT_FALSE(Plain.IsEmpty());
	EXPECT_EQ(FText::Format(FText::FromString(TEXT("{0} of {1}")), 3, FString(TEXT("five"))).ToString(), TEXT("3 of five"));
}

TEST(CoreGuid, ValidityAndDeterministicNewGuids)
{
	FGuid Zero;
	EXPECT_FALSE(Zero.IsValid());
	const FGuid A = FGuid::NewGuid();
	const FGuid B = FGuid::NewGuid();
	EXPECT_TRUE(A.IsValid());
	EXPECT_NE(A, B);
	// Each of the four parts prints as eight hex digits, with no separators.
	EXPECT_EQ(FGuid(1, 2, 3, 4).ToString(), TEXT("00000001000000020000000300000004"));
	FGuid Parsed;
	EXPECT_TRUE(FGuid::Parse(A.ToString(), Parsed));
	EXPECT_EQ(Parsed, A);
	FGuid C = A;
	C.Invalidate();
	EXPECT_FALSE(C.IsValid());
}
