#pragma once

// What a plug-in's .uplugin descriptor says about it: the top-level fields the
// game reads (the version and the names) and whether it carries content.

#include "CoreMinimal.h"

struct FPluginDescriptor
{
	int32 FileVersion = 0;
	int32 Version = 0;
	FString VersionName;
	FString FriendlyName;
	FString Description;
	FString Category;
	bool bCanContainContent = false;

	/** Reads the descriptor's JSON text; false with OutFailReason when it is no JSON object. */
	bool Read(const FString& Text, FText& OutFailReason);
};
