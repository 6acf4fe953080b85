// The run settings: their defaults and value semantics.

#include "config.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

// Pins what a default-constructed Params holds, that copies of it share nothing, and that a Mesh
// can be moved with its contents intact. Each test builds its own objects, so their order is free.
TEST(Params, Defaults)
{
	const coacd::Params P;
	EXPECT_EQ(P.planes_per_axis, 20);
	// Doubles are compared exactly, so a default stored as 0.05f would fail.
	EXPECT_EQ(P.threshold, 0.05);
	EXPECT_EQ(P.sample_resolution, 2000u);
	EXPECT_EQ(P.seed, 1234u);
	EXPECT_EQ(P.cost_weight, 0.3);
	EXPECT_EQ(P.preprocess_mode, "auto");
	EXPECT_EQ(P.preprocess_resolution, 50);
	EXPECT_FALSE(P.use_pca);
	EXPECT_TRUE(P.use_merge);
	EXPECT_EQ(P.max_hulls, -1);
	EXPECT_EQ(P.dmc_threshold, 0.55);
	EXPECT_EQ(P.approx_mode, "ch");
	EXPECT_FALSE(P.use_decimate);
	EXPECT_EQ(P.max_hull_vertices, 256);
	EXPECT_FALSE(P.use_extrude);
	EXPECT_EQ(P.extrude_margin, 0.01);
	EXPECT_FALSE(P.rescale_threshold);
	EXPECT_EQ(P.search_iterations, 150);
	EXPECT_EQ(P.search_depth, 3);
	// The names need only be non-empty; their text is not pinned.
	EXPECT_FALSE(P.input_model.empty());
	EXPECT_FALSE(P.output_name.empty());
	EXPECT_FALSE(P.remesh_output_name.empty());
}

TEST(Params, CopiesAreIndependentValues)
{
	coacd::Params A;
	A.approx_mode = "box";
	A.preprocess_mode = "off";
	A.input_model = "";
	A.seed = 7;
	A.search_depth = 5;
	coacd::Params B(A);
	coacd::Params C;
	// C already holds defaults, so assignment must overwrite them: seed goes from 1234 to 7.
	C = A;
	// Changed after both copies, so shared storage would show up as "changed" instead of "box".
	A.approx_mode = "changed";
	A.seed = 8;
	for (const coacd::Params* P : {&B, &C})
	{
		EXPECT_EQ(P->approx_mode, "box");
		EXPECT_EQ(P->preprocess_mode, "off");
		EXPECT_TRUE(P->input_model.empty());
		EXPECT_EQ(P->seed, 7u);
		EXPECT_EQ(P->search_depth, 5);
	}
}

TEST(Params, MeshIsAMovableValue)
{
	// std::vector copies copyable elements when it reallocates if their move constructor may
	// throw.
	static_assert(std::is_nothrow_move_constructible_v<coacd::Mesh>, "sequences of meshes grow by moving");
	coacd::Mesh M;
	M.vertices = {{0.0, 1.0, 2.0}, {3.0, 4.0, 5.0}, {6.0, 7.0, 8.0}};
	M.indices = {{0, 1, 2}};
	const coacd::Mesh Moved(std::move(M));
	// ASSERT stops the test here, before a short vector is indexed.
	ASSERT_EQ(Moved.vertices.size(), 3u);
	EXPECT_EQ(Moved.vertices[1][2], 5.0);
	ASSERT_EQ(Moved.indices.size(), 1u);
	EXPECT_EQ(Moved.indices[0][2], 2);
}
