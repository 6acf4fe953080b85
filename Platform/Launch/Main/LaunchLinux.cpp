// The executable's entry: the engine's Linux main, which joins the arguments into
// the command line and runs the engine loop.

#include "LaunchEngineLoop.h"
#include "Misc/CommandLine.h"

int main(int ArgC, char* ArgV[])
{
	FLaunchOptions Options;
	Options.CommandLine = FCommandLine::BuildFromArgV(nullptr, ArgC - 1, ArgV + 1, nullptr);
	return GuardedMain(Options);
}
