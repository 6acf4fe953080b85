// The cooker of the build: reads an editor package and writes its cooked form,
// which keeps what a packaged game loads and leaves every editor-only line out.
// Usage: ZMCookPackage <editor package> <cooked package>

#include "CoreMinimal.h"
#include "Misc/FileHelper.h"
#include "Packages/ZMPackageFile.h"

#include <cstdio>
#include <filesystem>

int main(int ArgC, char* ArgV[])
{
	if (ArgC != 3)
	{
		std::fprintf(stderr, "usage: ZMCookPackage <editor package> <cooked package>\n");
		return 2;
	}
	FString Text;
	if (!FFileHelper::LoadFileToString(Text, ArgV[1]))
	{
		std::fprintf(stderr, "ZMCookPackage: cannot read %s\n", ArgV[1]);
		return 1;
	}
	FZMPackageFile Package;
	FString Error;
	if (!FZMPackageFile::Parse(Text, Package, Error))
	{
		std::fprintf(stderr, "ZMCookPackage: %s: %s\n", ArgV[1], *Error);
		return 1;
	}
	std::error_code Ignored;
	std::filesystem::create_directories(std::filesystem::path(ArgV[2]).parent_path(), Ignored);
	if (!FFileHelper::SaveStringToFile(Package.Write(true), ArgV[2]))
	{
		std::fprintf(stderr, "ZMCookPackage: cannot write %s\n", ArgV[2]);
		return 1;
	}
	return 0;
}
