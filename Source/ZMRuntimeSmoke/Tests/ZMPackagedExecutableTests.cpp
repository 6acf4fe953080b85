#include "ZMSmokeTestKit.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// The staged executable itself, as the game command runs it: its exit status, and
// a termination signal while it runs.

extern char** environ;

using namespace ZMSmokeTestKit;

namespace
{
	/** Starts ZemloDemo from the package folder with Args; the process id, or -1. */
	pid_t Launch(std::vector<std::string> Args)
	{
		const std::string Exe = (Package() / "ZemloDemo").string();
		Args.insert(Args.begin(), Exe);
		std::vector<char*> Argv;
		for (std::string& Arg : Args)
		{
			Argv.push_back(Arg.data());
		}
		Argv.push_back(nullptr);
		pid_t Pid = -1;
		return posix_spawn(&Pid, Exe.c_str(), nullptr, nullptr, Argv.data(), environ) == 0 ? Pid : -1;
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
	const pid_t Pid = Launch({"-ZMDeviceDemo"});
	ASSERT_GT(Pid, 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	ASSERT_EQ(kill(Pid, SIGTERM), 0);
	EXPECT_EQ(Wait(Pid, 30.0), 128 + SIGTERM);
}
