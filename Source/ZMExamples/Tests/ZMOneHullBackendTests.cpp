// The README's backend example: registered at start-up, it is chosen by name on the driver's road
// and listed among the run-time backends.

#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "OneHullBackend.h"
#include "ZMRuntimeCollisionLibrary.h"

#include <gtest/gtest.h>

TEST(OneHullBackendExample, RegisteredItDecomposesByNameAndIsARuntimeBackend)
{
	const FName Id(TEXT("OneHull"));
	FZMBackendRegistry::Get().Register(MakeShared<FZMOneHullBackend, ESPMode::ThreadSafe>());
	EXPECT_TRUE(UZMRuntimeCollisionLibrary::GetRuntimeBackends().Contains(Id));

	// An L of two boxes: the driver cleans it, the backend gives one hull, post-processing names it.
	FZMMeshData Mesh;
	const FVector Corners[2][2] = {{FVector(0, 0, 0), FVector(100, 20, 20)}, {FVector(0, 0, 20), FVector(20, 20, 100)}};
	for (const auto& Box : Corners)
	{
		const int32 Base = Mesh.Vertices.Num();
		for (int32 Corner = 0; Corner < 8; ++Corner)
		{
			Mesh.Vertices.Add(FVector((Corner & 1) ? Box[1].X : Box[0].X, (Corner & 2) ? Box[1].Y : Box[0].Y, (Corner & 4) ? Box[1].Z : Box[0].Z));
		}
		const int32 Faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
		for (const auto& Face : Faces)
		{
			Mesh.Triangles.Add(FIntVector(Base + Face[0], Base + Face[1], Base + Face[2]));
		}
	}
	FZMDecompositionSettings Settings;
	Settings.BackendName = Id;
	Settings.bPreferPrimitives = false;
	const FZMCollisionResult Result = FZMDecomposition::Generate(Mesh, {}, Settings, FZMCancelToken(), FZMProgressFunction());
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.BackendUsed, Id);
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Convex);

	// Cancelled before it starts, it answers as every backend does.
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	const FZMMeshData& Prepared = Mesh;
	const FZMProgressFunction Unbound;
	const FZMDecompRequest Request{&Prepared, &Settings, &Cancelled, &Unbound, nullptr};
	EXPECT_TRUE(FZMOneHullBackend().Decompose(Request).bCancelled);
	FZMBackendRegistry::Get().Unregister(Id);
	EXPECT_FALSE(UZMRuntimeCollisionLibrary::GetRuntimeBackends().Contains(Id));
}
