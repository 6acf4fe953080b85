/*
 * Interns text as names that compare without regard to case yet print in a remembered spelling.
 * One process-wide table holds each distinct spelling and each distinct lower-case form, and a
 * name keeps an index into both. The constructor resolves text to that pair of indices; ToString
 * and Compare turn indices back into text. Entries are added but never removed, so an index stays
 * good once handed out.
 */
#include "UObject/NameTypes.h"

#include <deque>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
	std::string ToLowerCopy(const char* Text)
	{
		std::string Lower(Text);
		for (char& Char : Lower)
		{
			Char = FChar::ToLower(Char);
		}
		return Lower;
	}

	// Process-wide table; built on first use so that names made by static
	// initialisers in any translation unit find it ready.
	class FNameTable
	{
	public:
		static FNameTable& Get()
		{
			static FNameTable Table;
			return Table;
		}

		// Index 0 of both tables is "None".
		FNameTable()
		{
			Display.emplace_back("None");
			Comparison.emplace_back("none");
			DisplayIds.emplace("None", 0);
			ComparisonIds.emplace("none", 0);
		}

		bool Find(const char* Text, bool bAdd, uint32& OutComparison, uint32& OutDisplay)
		{
			const std::string Lower = ToLowerCopy(Text);
			{
				std::shared_lock Lock(Mutex);
				const auto ComparisonIt = ComparisonIds.find(Lower);
				const auto DisplayIt = DisplayIds.find(Text);
				if (ComparisonIt != ComparisonIds.end() && DisplayIt != DisplayIds.end())
				{
					OutComparison = ComparisonIt->second;
					OutDisplay = DisplayIt->second;
					return true;
				}
				if (!bAdd)
				{
					if (ComparisonIt == ComparisonIds.end())
					{
						return false;
					}
					// The name is known but this spelling is not, and nothing may be added, so the
					// spelling first stored for it is used. After "Mesh" was added, a find-only
					// lookup of "MESH" succeeds and displays "Mesh".
					OutComparison = ComparisonIt->second;
					OutDisplay = ComparisonDisplay[ComparisonIt->second];
					return true;
				}
			}
			std::unique_lock Lock(Mutex);
			// Both texts are looked up again, because another thread may have added them between
			// the release of the shared lock and this exclusive one.
			auto DisplayIt = DisplayIds.find(Text);
			if (DisplayIt == DisplayIds.end())
			{
				Display.emplace_back(Text);
				DisplayIt = DisplayIds.emplace(Display.back(), static_cast<uint32>(Display.size() - 1)).first;
			}
			auto ComparisonIt = ComparisonIds.find(Lower);
			if (ComparisonIt == ComparisonIds.end())
			{
				// In a fresh table, adding "Mesh" and then "MESH" gives display indices 1 and 2
				// but comparison index 1 for both, and ComparisonDisplay[1] stays 1.
				Comparison.push_back(Lower);
				ComparisonIt = ComparisonIds.emplace(Lower, static_cast<uint32>(Comparison.size() - 1)).first;
				ComparisonDisplay.resize(Comparison.size(), 0);
				ComparisonDisplay[ComparisonIt->second] = DisplayIt->second;
			}
			OutComparison = ComparisonIt->second;
			OutDisplay = DisplayIt->second;
			return true;
		}

		std::string GetDisplay(uint32 Index)
		{
			std::shared_lock Lock(Mutex);
			return Display[Index];
		}

		std::string GetComparison(uint32 Index)
		{
			std::shared_lock Lock(Mutex);
			return Comparison[Index];
		}

	private:
		std::shared_mutex Mutex;
		std::deque<std::string> Display;
		std::deque<std::string> Comparison;
		std::vector<uint32> ComparisonDisplay{0};
		std::unordered_map<std::string, uint32> DisplayIds;
		std::unordered_map<std::string, uint32> ComparisonIds;
	};
}

FName::FName(const TCHAR* Name, EFindName FindType)
{
	if (Name == nullptr || *Name == 0)
	{
		return;
	}
	uint32 Comparison = 0;
	uint32 Display = 0;
	// A lookup fails only when adding is not allowed; both indices then keep their defaults.
	if (FNameTable::Get().Find(Name, FindType == FNAME_Add, Comparison, Display))
	{
		ComparisonIndex = Comparison;
		// "none" in any spelling is NAME_None, shown as "None".
		DisplayIndex = Comparison == 0 ? 0 : Display;
	}
}

FString FName::ToString() const
{
	return FString(FNameTable::Get().GetDisplay(DisplayIndex));
}

bool FName::operator==(const TCHAR* Other) const
{
	if (Other == nullptr || *Other == 0)
	{
		return IsNone();
	}
	return FCString::Stricmp(*ToString(), Other) == 0;
}

// Orders by lower-case text rather than by index, so the result does not depend on which name was
// added first. Different indices mean different texts, so only the first test yields 0.
int32 FName::Compare(const FName& Other) const
{
	if (ComparisonIndex == Other.ComparisonIndex)
	{
		return 0;
	}
	const std::string A = FNameTable::Get().GetComparison(ComparisonIndex);
	const std::string B = FNameTable::Get().GetComparison(Other.ComparisonIndex);
	return A < B ? -1 : 1;
}

std::ostream& operator<<(std::ostream& Stream, const FName& Name)
{
	return Stream << Name.ToString().ToStdString();
}
