#pragma once

// Window modes, as the engine names them.

namespace EWindowMode
{
	enum Type : int
	{
		Fullscreen,
		WindowedFullscreen,
		Windowed,
		NumWindowModes,
	};
}
