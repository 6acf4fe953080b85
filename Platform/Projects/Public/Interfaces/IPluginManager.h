#pragma once

// The plug-ins of the project: start-up discovers every Plugins/<Name>/<Name>.uplugin
// under the project folder and mounts the content of those that carry it.

#include "CoreMinimal.h"
#include "PluginDescriptor.h"

/** One discovered plug-in. */
class IPlugin
{
public:
	virtual ~IPlugin() = default;
	virtual const FString& GetName() const = 0;
	virtual const FPluginDescriptor& GetDescriptor() const = 0;
	/** The folder of the descriptor, with no trailing slash. */
	virtual FString GetBaseDir() const = 0;
	virtual FString GetContentDir() const = 0;
	virtual bool CanContainContent() const = 0;
	/** "/<Name>/". */
	virtual FString GetMountedAssetPath() const = 0;
};

class IPluginManager
{
public:
	virtual ~IPluginManager() = default;
	static IPluginManager& Get();

	/** Forgets what was found and discovers the plug-ins under the project folder again. */
	virtual void RefreshPluginsList() = 0;
	/** The plug-in of that name (without case), or null. */
	virtual TSharedPtr<IPlugin> FindPlugin(const FString& Name) = 0;
	/** Discovered plug-ins in name order. */
	virtual TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() = 0;
};
