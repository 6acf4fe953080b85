#include "ZMSmokeTestKit.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// The staged executable itself, as the game command runs it: its exit status, a
// termination signal while it runs, and a package staged without cooking.

extern char** environ;

using namespace ZMSmokeTestKit;

namespace
{
	/**
	 * Starts the ZemloDemo of a package folder (the build's by default) with Args, its
	 * standard error written to ErrorFile when one is given; the process id, or -1.
	 */
	pid_t Launch(std::vector<std::string> Args, const std::filesystem::path& Folder = Package(), const std::filesystem::path& ErrorFile = {})
	{
		const std::string Exe = (Folder / "ZemloDemo").string();
		Args.insert(Args.begin(), Exe);
		std::vector<char*> Argv;
		for (std::string& Arg : Args)
		{
			Argv.push_back(Arg.data());
		}
		Argv.push_back(nullptr);
		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		if (!ErrorFile.empty())
		{
			posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		}
		pid_t Pid = -1;
		const bool bStarted = posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Argv.data(), environ) == 0;
		posix_spawn_file_actions_destroy(&Actions);
		return bStarted ? Pid : -1;
	}

	std::string ReadFile(const std::filesystem::path& Path)
	{
		std::ifstream Stream(Path);
		std::stringstream Text;
		Text << Stream.rdbuf();
		return Text.str();
	}

	/** A staged project of its own holding the built executable, so a run that writes its Saved/ folder leaves the package alone. */
	std::filesystem::path StageExecutable(const char* Name, EFixture Fixture)
	{
		namespace fs = std::filesystem;
		const fs::path Project(*StageProject(Name, Fixture));
		std::error_code Error;
		fs::create_hard_link(Package() / "ZemloDemo", Project / "ZemloDemo", Error);
		if (Error)
		{
			fs::copy_file(Package() / "ZemloDemo", Project / "ZemloDemo");
		}
		return Project;
	}

	/** The exit status, or -1 when the process did not exit normally within the time. */
	int Wait(pid_t Pid, double Seconds)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
		int Status = 0;
		while (std::chrono::steady_clock::now() < Deadline)
		{
			if (waitpid(Pid, &Status, WNOHANG) == Pid)
			{
				return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		kill(Pid, SIGKILL);
		waitpid(Pid, &Status, 0);
		return -1;
	}
}

TEST(PackagedExecutable, ExitsWithStatusZeroWhenEveryCheckPasses)
{
	const pid_t Pid = Launch({});
	ASSERT_GT(Pid, 0);
	EXPECT_EQ(Wait(Pid, 90.0), 0);
}

TEST(PackagedExecutable, SigtermEndsTheDeviceDemoWithANormalExit)
{
	// The device demo keeps running after its checks until something ends it.
	const pid_t Pid = Launch({"-ZMDeviceDemo"}, StageExecutable("SigtermExecutable", EFixture::Cooked));
	ASSERT_GT(Pid, 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	ASSERT_EQ(kill(Pid, SIGTERM), 0);
	EXPECT_EQ(Wait(Pid, 30.0), 128 + SIGTERM);
}

TEST(PackagedExecutable, AnUncookedAssetFailsTheAuthoringDataCheck)
{
	// The editor package staged as it is: the shipped game has no class for its
	// authoring data, so the loader leaves that out and only the package tells.
	namespace fs = std::filesystem;
	const fs::path Project = StageExecutable("UncookedExecutable", EFixture::Uncooked);

	const pid_t Pid = Launch({}, Project, Project / "stderr.txt");
	ASSERT_GT(Pid, 0);
	EXPECT_EQ(Wait(Pid, 90.0), 1);
	const std::string Errors = ReadFile(Project / "stderr.txt");
	EXPECT_NE(Errors.find("missing user data class /Script/ZemloEditor.ZMAuthoringData, left out"), std::string::npos) << Errors;
	EXPECT_EQ(Errors.find("Failed to load"), std::string::npos) << "the fixture itself loads: " << Errors;
	EXPECT_NE(Errors.find("Packaged check failed: Editor authoring user data was stripped from the cooked fixture\n"), std::string::npos)
		<< "the output names the failed check: " << Errors;

	// The device demo reports the checks' tally: the four before it passed, then it failed and the sequence stopped.
	const fs::path Script = Project / "escape.txt";
	std::ofstream(Script) << "1s key press Escape\n";
	const pid_t Demo = Launch({"-ZMDeviceDemo", "-InputScript=" + Script.string()}, Project);
	ASSERT_GT(Demo, 0);
	Wait(Demo, 60.0);
	const std::string Log = ReadFile(Project / "Saved/Logs/ZMRuntimeDemo.log");
	EXPECT_NE(Log.find("ZM_DEVICE_DEMO_CHECKS: passed=4 skipped=0 failed=1 state=2\n"), std::string::npos) << Log;
}
