/*
 * Reads the README and each quoted example file from disk and checks that the README's code block
 * holds exactly the file's text. ReadText loads both, QuotedBlock cuts the block out by its
 * marker, and FirstDifference turns a mismatch into one readable line. The second test runs these
 * helpers on a small made-up README, so that drift and broken markers are shown to be caught.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// The README quotes the example files whole: the code block after a line
// "<!-- example: <path> -->" is that file as it is, so what a reader copies compiles and runs.

namespace
{
	// A path that cannot be opened yields an empty string, just as an empty file does, so callers
	// assert that the text is not empty.
	std::string ReadText(const std::string& Path)
	{
		std::ifstream Stream(Path);
		std::stringstream Text;
		Text << Stream.rdbuf();
		return Text.str();
	}

	/** The body of the fenced code block that follows Path's marker, or none when the marker or its block is missing. */
	std::optional<std::string> QuotedBlock(const std::string& Readme, const std::string& Path)
	{
		const std::string Marker = "<!-- example: " + Path + " -->\n";
		const size_t At = Readme.find(Marker);
		if (At == std::string::npos)
		{
			return std::nullopt;
		}
		const size_t Fence = Readme.find("```", At + Marker.size());
		const size_t Body = Readme.find('\n', Fence);
		// Only blanks and line feeds may stand between marker and fence; with prose in between, a
		// later block that belongs to something else would be taken. A missing fence makes both
		// searches return npos, which is tested first.
		if (Fence == std::string::npos || Body == std::string::npos || Readme.find_first_not_of(" \n", At + Marker.size()) != Fence)
		{
			return std::nullopt;
		}
		// The search starts at the line feed ending the opening fence line, so an empty block is
		// found too: End equals Body and the result is empty.
		const size_t End = Readme.find("\n```", Body);
		if (End == std::string::npos)
		{
			return std::nullopt;
		}
		// The line feed before the closing fence is kept, since it is the file's own last one.
		return Readme.substr(Body + 1, End + 1 - (Body + 1));
	}

	/** Empty when both texts are equal; else the first line where they differ, with both versions. */
	std::string FirstDifference(const std::string& Quoted, const std::string& File)
	{
		std::istringstream A(Quoted);
		std::istringstream B(File);
		std::string LineA;
		std::string LineB;
		for (int Line = 1;; ++Line)
		{
			const bool bHasA = static_cast<bool>(std::getline(A, LineA));
			const bool bHasB = static_cast<bool>(std::getline(B, LineB));
			if (!bHasA && !bHasB)
			{
				// getline drops line feeds, so "}" and "}\n" give the same lines; only comparing
				// the whole texts tells them apart.
				return Quoted == File ? std::string() : "the texts differ in their last line feed";
			}
			if (bHasA != bHasB || LineA != LineB)
			{
				return "line " + std::to_string(Line) + ": README \"" + (bHasA ? LineA : "<end>") + "\", file \"" + (bHasB ? LineB : "<end>") + "\"";
			}
		}
	}

	// Each path serves twice, as the file's place below ZM_SOURCE_DIR and as the text inside its
	// marker, so both must be spelled alike.
	const char* const QuotedFiles[] = {
		"Source/ZMExamples/Private/RockCollision.cpp",
		"Source/ZMExamples/Public/RockActor.h",
		"Source/ZMExamples/Private/RockActor.cpp",
		"Source/ZMExamples/Private/OneHullBackend.h",
	};
}

TEST(ReadmeExamples, TheReadmeQuotesEachExampleFileAsItIs)
{
	const std::string Readme = ReadText(ZM_SOURCE_DIR "/README.md");
	ASSERT_FALSE(Readme.empty());
	for (const char* Path : QuotedFiles)
	{
		SCOPED_TRACE(Path);
		const std::string File = ReadText(std::string(ZM_SOURCE_DIR "/") + Path);
		ASSERT_FALSE(File.empty());
		const std::optional<std::string> Quoted = QuotedBlock(Readme, Path);
		ASSERT_TRUE(Quoted.has_value()) << "README.md needs \"<!-- example: " << Path << " -->\" right before a code block quoting the file";
		EXPECT_EQ(FirstDifference(*Quoted, File), "") << "update README.md from the file (or the file from README.md)";
	}
}

TEST(ReadmeExamples, AnExampleThatDriftedFromItsQuoteIsFound)
{
	const std::string Readme = "Text.\n\n<!-- example: A.cpp -->\n```cpp\nint A()\n{\n\treturn 1;\n}\n```\n\nMore text.\n";
	ASSERT_TRUE(QuotedBlock(Readme, "A.cpp").has_value());
	EXPECT_EQ(*QuotedBlock(Readme, "A.cpp"), "int A()\n{\n\treturn 1;\n}\n");
	EXPECT_EQ(FirstDifference(*QuotedBlock(Readme, "A.cpp"), "int A()\n{\n\treturn 1;\n}\n"), "");

	struct FCase
	{
		const char* File;
		const char* Difference;
	};
	// A changed line, a line added to the file, a file cut short and a missing last line feed.
	const FCase Cases[] = {
		{"int A()\n{\n\treturn 2;\n}\n", "line 3: README \"\treturn 1;\", file \"\treturn 2;\""},
		{"int A()\n{\n\treturn 1;\n}\n// more\n", "line 5: README \"<end>\", file \"// more\""},
		{"int A()\n{\n", "line 3: README \"\treturn 1;\", file \"<end>\""},
		{"int A()\n{\n\treturn 1;\n}", "the texts differ in their last line feed"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FirstDifference(*QuotedBlock(Readme, "A.cpp"), Case.File), Case.Difference);
	}
	EXPECT_FALSE(QuotedBlock(Readme, "B.cpp").has_value()) << "no marker";
	EXPECT_FALSE(QuotedBlock("<!-- example: A.cpp -->\nProse first.\n```cpp\nint A();\n```\n", "A.cpp").has_value()) << "the block must follow the marker";
	EXPECT_FALSE(QuotedBlock("<!-- example: A.cpp -->\n```cpp\nint A();\n", "A.cpp").has_value()) << "an unclosed block";
}
