// What the machine says about itself, read once from /proc and /etc: core counts, the
// processor's make and model, and the operating system's version.

#include "HAL/PlatformMisc.h"

#include <sys/utsname.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace
{
	// PhysicalCores stays 0 when /proc/cpuinfo lists no core ids, and NumberOfCores relies on that
	// to choose its fallback.
	struct FCpuInfo
	{
		std::string Vendor;
		std::string Model;
		int32 PhysicalCores = 0;
	};

	// Strips quotes as well as blanks, because values in /etc/os-release may be quoted. Text made
	// only of these characters gives an empty string.
	std::string Trim(const std::string& Text)
	{
		const size_t First = Text.find_first_not_of(" \t\"");
		const size_t Last = Text.find_last_not_of(" \t\"");
		return First == std::string::npos ? std::string() : Text.substr(First, Last - First + 1);
	}

	const FCpuInfo& CpuInfo()
	{
		static const FCpuInfo Info = []
		{
			FCpuInfo Result;
			std::ifstream Stream("/proc/cpuinfo");
			// Counts distinct pairs, because hyperthreads repeat a core's id and separate packages
			// reuse the same ids. Two packages of four cores with two threads each give 16 entries
			// but 8 pairs.
			std::set<std::pair<std::string, std::string>> Cores;
			std::string Line;
			std::string Package;
			while (std::getline(Stream, Line))
			{
				const size_t Colon = Line.find(':');
				if (Colon == std::string::npos)
				{
					continue;
				}
				const std::string Key = Trim(Line.substr(0, Colon));
				const std::string Value = Trim(Line.substr(Colon + 1));
				if (Key == "vendor_id" && Result.Vendor.empty())
				{
					Result.Vendor = Value;
				}
				else if (Key == "model name" && Result.Model.empty())
				{
					Result.Model = Value;
				}
				else if (Key == "physical id")
				{
					// Remembered for the "core id" line that follows in the same processor's
					// block, so the order of the lines matters.
					Package = Value;
				}
				else if (Key == "core id")
				{
					Cores.insert({Package, Value});
				}
			}
			Result.PhysicalCores = int32(Cores.size());
			return Result;
		}();
		return Info;
	}
}

int32 FPlatformMisc::NumberOfCores()
{
	const int32 Cores = CpuInfo().PhysicalCores;
	// Without core ids the logical count stands in, so the answer is not zero merely because the
	// ids are missing.
	return Cores > 0 ? Cores : NumberOfCoresIncludingHyperthreads();
}

FString FPlatformMisc::GetDeviceMakeAndModel()
{
	const FCpuInfo& Info = CpuInfo();
	return FString((Info.Vendor.empty() ? std::string("Unknown") : Info.Vendor) + "|" + (Info.Model.empty() ? std::string("Unknown") : Info.Model));
}

FString FPlatformMisc::GetOSVersion()
{
	static const FString Version = []
	{
		std::string Name;
		std::ifstream Stream("/etc/os-release");
		std::string Line;
		while (std::getline(Stream, Line))
		{
			// Searching backwards from position 0 can match only at the start of the line, so this
			// is a prefix test. The 12 below is the length of "PRETTY_NAME=".
			if (Line.rfind("PRETTY_NAME=", 0) == 0)
			{
				Name = Trim(Line.substr(12));
			}
		}
		utsname System{};
		std::string Kernel;
		if (uname(&System) == 0)
		{
			Kernel = std::string(System.sysname) + " " + System.release;
		}
		// With both parts known the result is "Name (system release)". With one missing the other
		// stands alone, and with neither it is "Linux".
		if (Name.empty())
		{
			return FString(Kernel.empty() ? std::string("Linux") : Kernel);
		}
		return FString(Kernel.empty() ? Name : Name + " (" + Kernel + ")");
	}();
	return Version;
}
