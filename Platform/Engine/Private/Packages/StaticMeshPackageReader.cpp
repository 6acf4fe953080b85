// The engine's package reader: makes the static mesh a package file describes,
// with CPU-readable render data built from its triangles and the asset user data
// whose classes this build knows. User data of a class the build lacks is left
// out with a warning, as a missing import is; a cooked package is flagged
// PKG_FilterEditorOnly, so an uncooked one stays recognisable even then.

#include "CoreMinimal.h"
#include "Engine/AssetUserData.h"
#include "Engine/StaticMesh.h"
#include "MeshDescription.h"
#include "Misc/FileHelper.h"
#include "Packages/ZMPackageFile.h"
#include "StaticMeshAttributes.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <cstdio>

namespace
{
	bool BuildRenderData(UStaticMesh& Mesh, const FZMPackageFile& File)
	{
		FMeshDescription Description;
		FStaticMeshAttributes Attributes(Description);
		Attributes.Register();
		TArray<FVertexID> Vertices;
		for (const FVector& Vertex : File.Vertices)
		{
			Vertices.Add(Description.CreateVertex());
			Attributes.GetVertexPositions()[Vertices.Last()] = FVector3f(float(Vertex.X), float(Vertex.Y), float(Vertex.Z));
		}
		Attributes.GetVertexInstanceUVs().SetNumChannels(1);
		const FPolygonGroupID Group = Description.CreatePolygonGroup();
		Attributes.GetPolygonGroupMaterialSlotNames()[Group] = FName(TEXT("Default"));
		for (int32 Index = 0; Index + 2 < File.Indices.Num(); Index += 3)
		{
			const FVector& A = File.Vertices[File.Indices[Index]];
			const FVector& B = File.Vertices[File.Indices[Index + 1]];
			const FVector& C = File.Vertices[File.Indices[Index + 2]];
			const FVector Normal = ((B - A) ^ (C - A)).GetSafeNormal();
			TArray<FVertexInstanceID> Corners;
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				Corners.Add(Description.CreateVertexInstance(Vertices[File.Indices[Index + Corner]]));
				Attributes.GetVertexInstanceNormals()[Corners.Last()] = FVector3f(float(Normal.X), float(Normal.Y), float(Normal.Z));
				Attributes.GetVertexInstanceUVs().Set(Corners.Last(), 0, FVector2f(0.0f, 0.0f));
			}
			Description.CreatePolygon(Group, Corners);
		}
		FBuildMeshDescriptionsParams Params;
		Params.bFastBuild = true;
		Params.bAllowCpuAccess = File.bAllowCpuAccess;
		Params.bMarkPackageDirty = false;
		Params.bCommitMeshDescription = false;
		return Mesh.BuildFromMeshDescriptions({&Description}, Params);
	}

	UObject* ReadStaticMeshPackage(UObject* Package, const FString& Filename, const FString& ObjectName, FString& OutError)
	{
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *Filename))
		{
			OutError = FString::Printf(TEXT("cannot read %s"), *Filename);
			return nullptr;
		}
		FZMPackageFile File;
		FString ParseError;
		if (!FZMPackageFile::Parse(Text, File, ParseError))
		{
			OutError = FString::Printf(TEXT("%s: %s"), *Filename, *ParseError);
			return nullptr;
		}
		if (!File.ObjectName.Equals(ObjectName, ESearchCase::IgnoreCase))
		{
			OutError = FString::Printf(TEXT("%s holds %s, not %s"), *Filename, *File.ObjectName, *ObjectName);
			return nullptr;
		}
		if (FindObject<UClass>(nullptr, *File.ClassPath) != StaticClass<UStaticMesh>())
		{
			OutError = FString::Printf(TEXT("%s: objects of class %s cannot be read"), *Filename, *File.ClassPath);
			return nullptr;
		}
		// The package says whether its editor-only data was filtered out, whatever of it this build could make.
		if (File.bCooked)
		{
			Package->GetPackage()->SetPackageFlags(PKG_FilterEditorOnly);
		}
		UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(*File.ObjectName), RF_Public);
		Mesh->bAllowCPUAccess = File.bAllowCpuAccess;
		if (!BuildRenderData(*Mesh, File))
		{
			OutError = FString::Printf(TEXT("%s: the mesh has no triangles"), *Filename);
			Mesh->MarkAsGarbage();
			return nullptr;
		}
		Mesh->CreateBodySetup();
		const UClass* UserDataBase = StaticClass<UAssetUserData>();
		for (const FString& ClassPath : File.GetLoadedUserData())
		{
			const UClass* Class = FindObject<UClass>(nullptr, *ClassPath);
			if (!Class || !Class->IsChildOf(UserDataBase))
			{
				std::fprintf(stderr, "LogLinker: Warning: %s: missing user data class %s, left out\n", *Filename, *ClassPath);
				continue;
			}
			if (UAssetUserData* UserData = NewObject<UAssetUserData>(Mesh, Class))
			{
				Mesh->AddAssetUserData(UserData);
			}
		}
		return Mesh;
	}

	const bool GPackageReaderInstalled = (UE::CoreUObject::Private::SetPackageReader(&ReadStaticMeshPackage), true);
}
