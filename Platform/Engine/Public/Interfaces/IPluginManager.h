#pragma once

// The plug-ins of the project, found by their descriptors
// (<project>/Plugins/<Name>/<Name>.uplugin) when first asked for.

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

/** What a plug-in's descriptor says; only the fields the game reads. */
struct FPluginDescriptor
{
	int32 Version = 0;
	FString VersionName;
	FString FriendlyName;
	FString Description;
};

/** One discovered plug-in. */
class ENGINE_API IPlugin
{
public:
	virtual ~IPlugin() = default;
	virtual const FString& GetName() const = 0;
	virtual const FPluginDescriptor& GetDescriptor() const = 0;
	/** The descriptor file's folder. */
	virtual FString GetBaseDir() const = 0;
};

/** The plug-in list of the current project folder. Game thread only. */
class ENGINE_API IPluginManager
{
public:
	static IPluginManager& Get();
	virtual ~IPluginManager() = default;
	/** The plug-in of that name (compared without case), or null; the project folder is scanned on first use and after RefreshPluginsList. */
	virtual TSharedPtr<IPlugin> FindPlugin(const FString& Name) = 0;
	/** Forgets what was found, so the next query scans the project folder again. */
	virtual void RefreshPluginsList() = 0;
};
