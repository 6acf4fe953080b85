/*
 * A line-based text format for one mesh asset is parsed and written here. Parse reads the entries
 * in one pass and then checks what needs the whole file; Write emits the same entries, so its
 * output can be parsed again. The prefixes are shared by both directions and by GetLoadedUserData,
 * which finds user data nested inside editor-only lines.
 */
#include "Packages/ZMPackageFile.h"

#include <sstream>
#include <string>

namespace
{
	const TCHAR* const Magic = TEXT("ZMPACKAGE 1");
	const TCHAR* const EditorOnlyPrefix = TEXT("editoronly ");
	const TCHAR* const UserDataPrefix = TEXT("userdata ");
}

bool FZMPackageFile::Parse(const FString& Text, FZMPackageFile& Out, FString& OutError)
{
	Out = FZMPackageFile();
	std::istringstream Stream(Text.ToStdString());
	std::string Line;
	int32 LineNumber = 0;
	bool bEnded = false;
	// Returns false so that callers can fail in one statement. Failures found after the loop carry
	// the number of the last line read.
	const auto Fail = [&](const TCHAR* Why)
	{
		OutError = FString::Printf(TEXT("line %d: %s"), LineNumber, Why);
		return false;
	};
	while (std::getline(Stream, Line))
	{
		++LineNumber;
		// getline strips only the line feed, so a file with CRLF endings would otherwise fail the
		// comparison with the magic line.
		if (!Line.empty() && Line.back() == '\r')
		{
			Line.pop_back();
		}
		if (LineNumber == 1)
		{
			if (Line != Magic)
			{
				return Fail(TEXT("not a package file"));
			}
			continue;
		}
		// Whatever follows the end entry is ignored, even unknown entries.
		if (Line.empty() || bEnded)
		{
			continue;
		}
		const FString Entry(Line);
		std::istringstream Words(Line);
		std::string Kind;
		Words >> Kind;
		if (Kind == "cooked")
		{
			Out.bCooked = true;
		}
		else if (Kind == "object")
		{
			std::string Name, Class;
			if (!(Words >> Name >> Class))
			{
				return Fail(TEXT("an object needs a name and a class"));
			}
			Out.ObjectName = FString(Name);
			Out.ClassPath = FString(Class);
		}
		else if (Kind == "allowcpuaccess")
		{
			int Flag = 0;
			// A missing or unreadable number leaves zero, so the flag reads as false and is not an
			// error.
			Words >> Flag;
			Out.bAllowCpuAccess = Flag != 0;
		}
		else if (Kind == "vertex")
		{
			double X = 0.0, Y = 0.0, Z = 0.0;
			if (!(Words >> X >> Y >> Z))
			{
				return Fail(TEXT("a vertex needs three numbers"));
			}
			Out.Vertices.Add(FVector(X, Y, Z));
		}
		else if (Kind == "triangle")
		{
			// Reading into a wider type lets a value too big for int32 be refused below instead of
			// wrapping in the cast. The largest index accepted is 2147483646.
			long long A = 0, B = 0, C = 0;
			if (!(Words >> A >> B >> C))
			{
				return Fail(TEXT("a triangle needs three indices"));
			}
			for (const long long Index : {A, B, C})
			{
				if (Index < 0 || Index >= 0x7fffffff)
				{
					return Fail(TEXT("a triangle index is out of range"));
				}
				Out.Indices.Add(static_cast<int32>(Index));
			}
		}
		else if (Kind == "userdata")
		{
			Out.UserData.Add(Entry.Mid(FCString::Strlen(UserDataPrefix)).TrimStartAndEnd());
		}
		else if (Kind == "editoronly")
		{
			Out.EditorOnly.Add(Entry.Mid(FCString::Strlen(EditorOnlyPrefix)).TrimStartAndEnd());
		}
		else if (Kind == "end")
		{
			bEnded = true;
		}
		else
		{
			return Fail(TEXT("unknown entry"));
		}
	}
	if (LineNumber == 0)
	{
		return Fail(TEXT("the file is empty"));
	}
	if (!bEnded)
	{
		return Fail(TEXT("the package has no end"));
	}
	if (Out.ObjectName.IsEmpty())
	{
		return Fail(TEXT("the package holds no object"));
	}
	// Checked only once all lines are read, so a triangle may come before the vertices it names.
	for (const int32 Index : Out.Indices)
	{
		if (Index >= Out.Vertices.Num())
		{
			return Fail(TEXT("a triangle names a missing vertex"));
		}
	}
	return true;
}

FString FZMPackageFile::Write(bool bCookedForm) const
{
	FString Text = FString(Magic) + TEXT("\n");
	if (bCookedForm)
	{
		Text += TEXT("cooked\n");
	}
	Text += FString::Printf(TEXT("object %s %s\n"), *ObjectName, *ClassPath);
	Text += FString::Printf(TEXT("allowcpuaccess %d\n"), bAllowCpuAccess ? 1 : 0);
	for (const FVector& Vertex : Vertices)
	{
		// Round-trip precision: a cooked vertex is the authored one.
		Text += FString::Printf(TEXT("vertex %.17g %.17g %.17g\n"), Vertex.X, Vertex.Y, Vertex.Z);
	}
	// Indices left over after the last full triple are not written.
	for (int32 Index = 0; Index + 2 < Indices.Num(); Index += 3)
	{
		Text += FString::Printf(TEXT("triangle %d %d %d\n"), Indices[Index], Indices[Index + 1], Indices[Index + 2]);
	}
	for (const FString& Class : UserData)
	{
		Text += FString(UserDataPrefix) + Class + TEXT("\n");
	}
	if (!bCookedForm)
	{
		for (const FString& Line : EditorOnly)
		{
			Text += FString(EditorOnlyPrefix) + Line + TEXT("\n");
		}
	}
	Text += TEXT("end\n");
	return Text;
}

TArray<FString> FZMPackageFile::GetLoadedUserData() const
{
	TArray<FString> Result = UserData;
	for (const FString& Line : EditorOnly)
	{
		// The stored line has already lost its outer prefix: "editoronly userdata X" was kept as
		// "userdata X" and yields "X" here. These entries follow the ordinary user data in the
		// result.
		if (Line.StartsWith(UserDataPrefix, ESearchCase::CaseSensitive))
		{
			Result.Add(Line.Mid(FCString::Strlen(UserDataPrefix)).TrimStartAndEnd());
		}
	}
	return Result;
}
