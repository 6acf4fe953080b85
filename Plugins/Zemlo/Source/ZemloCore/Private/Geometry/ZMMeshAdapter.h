#pragma once

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

class UStaticMesh;
namespace UE
{
	namespace Geometry
	{
		class FDynamicMesh3;
	}
}

// Turns the engine's meshes into FZMMeshData with every attribute and source-map array filled.
// On failure the output is untouched and the error holds one sentence.
class FZMMeshAdapter
{
public:
	// Reads the CPU copy of the render data of one LOD; -1 means the mesh's collision LOD. Game thread only.
	static bool FromStaticMeshRenderData(const UStaticMesh* StaticMesh, FZMMeshData& OutMesh, FString& OutError, int32 LODIndex = -1);

	// Compacts the id ranges; source ids keep the dynamic mesh's vertex and triangle ids.
	static bool FromDynamicMesh(const UE::Geometry::FDynamicMesh3& DynamicMesh, FZMMeshData& OutMesh, FString& OutError);
};
