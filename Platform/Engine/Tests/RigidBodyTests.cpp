/*
 * Checks simulated bodies and sphere sweeps against values worked out by hand. Fixture helpers
 * build balls and floors, the world is ticked in fixed steps, and results are read from the
 * components, into which each tick copies the simulated transform and velocity. The sweep tests
 * query a single component directly and need no tick. Lengths are in centimetres, masses in
 * kilograms, Z points up and gravity is 981 cm/s².
 */
#include "EngineTestKit.h"
#include "Physics/PhysScene.h"

#include <gtest/gtest.h>

// Rigid bodies on the scene's dynamics world, stepped by the world's tick, and exact sphere
// sweeps against one component.

using ZMEngineTest::ConvexCube;
using ZMEngineTest::UTestBodyComponent;

namespace
{
	class RigidBodyTest : public ZMEngineTest::FWorldTest
	{
	protected:
		/** A simulated ball of the given radius at Location. */
		UTestBodyComponent* MakeBall(const FVector& Location, float Radius = 16.0f, bool bCCD = true)
		{
			FKAggregateGeom Geom;
			Geom.SphereElems.Add(FKSphereElem(Radius));
			UTestBodyComponent* Ball = NewObject<UTestBodyComponent>(World);
			Ball->SetWorldLocation(Location);
			Ball->Setup->AggGeom = Geom;
			Ball->SetCollisionProfileName(FName(TEXT("PhysicsActor")));
			Ball->BodyInstance.bUseCCD = bCCD;
			Ball->SetSimulatePhysics(true);
			// Comes last, so the geometry, profile, collision mode and simulation flag are in
			// place when the component's physics state is created.
			Ball->RegisterComponent();
			return Ball;
		}

		/** A static floor slab whose top is at height Top. */
		UTestBodyComponent* MakeFloor(double Top = 0.0, float Thickness = 40.0f)
		{
			FKAggregateGeom Geom;
			Geom.BoxElems.Add(FKBoxElem(2000.0f, 2000.0f, Thickness));
			// The box is centred on its location, so it is lowered by half its thickness: a 40 cm
			// slab with its top at 0 is centred at -20.
			return MakeBody(Geom, FVector(0.0, 0.0, Top - 0.5 * double(Thickness)));
		}

		void Run(double Seconds, float Step = 1.0f / 60.0f)
		{
			// Adding 0.5 rounds to the nearest frame count. The float step is not exactly 1/60, so
			// 0.5 s could otherwise come out just under 30 and lose a frame.
			for (int32 Frame = 0; Frame < int32(Seconds / Step + 0.5); ++Frame)
			{
				World->Tick(LEVELTICK_All, Step);
			}
		}
	};

}

TEST_F(RigidBodyTest, BallFallsUnderGravityAndRestsOnTheFloor)
{
	MakeFloor();
	UTestBodyComponent* Ball = MakeBall(FVector(0.0, 0.0, 500.0));
	ASSERT_TRUE(Ball->IsSimulatingPhysics());
	// The volume is about 17157 cm³, which at 1 g/cm³ is 17.16 kg.
	EXPECT_NEAR(Ball->BodyInstance.GetBodyMass(), 4.0 / 3.0 * UE_DOUBLE_PI * 16.0 * 16.0 * 16.0 / 1000.0, 1e-2) << "density 1 g/cm³";

	Run(0.5);
	// Free fall in sixtieths: the integrator is semi-implicit, so it falls a little further than ½gt².
	const double Fallen = 500.0 - Ball->GetComponentLocation().Z;
	// The exact fall is 122.6 cm; updating velocity before position over 30 steps gives about
	// 126.7, well within the tolerance.
	EXPECT_NEAR(Fallen, 0.5 * 981.0 * 0.25, 15.0);
	EXPECT_NEAR(Ball->GetComponentVelocity().Z, -981.0 * 0.5, 10.0) << "the velocity is copied back with the transform";
	EXPECT_NEAR(Ball->GetPhysicsLinearVelocity().Z, Ball->GetComponentVelocity().Z, 1e-9);

	Run(6.0);
	// The ball's centre rests one radius above the floor's top at 0.
	EXPECT_NEAR(Ball->GetComponentLocation().Z, 16.0, 1.0) << "at rest on the floor";
	EXPECT_LT(Ball->GetComponentVelocity().Size(), 1.0);
	EXPECT_TRUE(Ball->BodyInstance.IsSleeping());
}

TEST_F(RigidBodyTest, FastBallWithContinuousCollisionDoesNotPassAThinSlab)
{
	MakeFloor(0.0, 2.0f);
	UTestBodyComponent* Ball = MakeBall(FVector(0.0, 0.0, 200.0));
	Ball->SetPhysicsLinearVelocity(FVector(0.0, 0.0, -6000.0));
	Run(2.0);
	// A ball that had tunnelled through would have kept falling and be far below 0 by now.
	EXPECT_GT(Ball->GetComponentLocation().Z, 0.0) << "60 m/s moves a metre per step, far more than the slab's 2 cm";
}

TEST_F(RigidBodyTest, BallsCollideWithEachOther)
{
	MakeFloor();
	UTestBodyComponent* Lower = MakeBall(FVector(0.0, 0.0, 16.0));
	// Starts half a centimetre off the lower ball's axis, with 120 - 16 - 32 = 72 cm to fall
	// before contact.
	UTestBodyComponent* Upper = MakeBall(FVector(0.5, 0.0, 120.0));
	double Closest = UE_DOUBLE_BIG_NUMBER;
	for (int32 Frame = 0; Frame < 60; ++Frame)
	{
		World->Tick(LEVELTICK_All, 1.0f / 60.0f);
		Closest = FMath::Min(Closest, (Upper->GetComponentLocation() - Lower->GetComponentLocation()).Size());
	}
	// Touching balls have their centres two radii, or 32 cm, apart. The bounds allow slight
	// overlap, and a small gap because distances are sampled once per tick.
	EXPECT_GT(Closest, 30.0) << "the upper ball lands on the lower one instead of passing through";
	EXPECT_LT(Closest, 33.0) << "and touches it";
	// Lying on the floor beside the other ball, its centre would be at 16.
	EXPECT_GT(Upper->GetComponentLocation().Z, 16.0 + 1.0) << "still held up by the lower ball after a second";
}

TEST_F(RigidBodyTest, DampingHasTheEnginesPerSecondMeaning)
{
	// High enough that the ball meets nothing during the run. Gravity acts along Z, so the X
	// velocity shows the damping alone.
	UTestBodyComponent* Ball = MakeBall(FVector(0.0, 0.0, 5000.0));
	Ball->SetLinearDamping(1.5f);
	Ball->SetPhysicsLinearVelocity(FVector(100.0, 0.0, 0.0));
	Run(1.0);
	// The engine scales velocity by 1 / (1 + 1.5 / 60) in each of the 60 steps.
	EXPECT_NEAR(Ball->GetComponentVelocity().X, 100.0 * FMath::Pow(1.0 / 1.025, 60.0), 0.5);
}

TEST_F(RigidBodyTest, LongFramesAreCutIntoSubStepsAndCapped)
{
	UTestBodyComponent* Ball = MakeBall(FVector(0.0, 0.0, 5000.0));
	// 0.05 s is three steps of 1/60 s, giving a speed of about 49 cm/s.
	World->Tick(LEVELTICK_All, 0.05f);
	const double ThreeSteps = Ball->GetComponentVelocity().Z;
	EXPECT_NEAR(ThreeSteps, -981.0 * 0.05, 1.0) << "three sub-steps of a sixtieth";
	World->Tick(LEVELTICK_All, 1.0f);
	// Subtracting the earlier velocity isolates the second tick: a full second advances the
	// simulation by 6/60 = 0.1 s, adding about 98 cm/s where an uncapped tick would add 981.
	EXPECT_NEAR(Ball->GetComponentVelocity().Z - ThreeSteps, -981.0 * 0.1, 1.0) << "at most six sub-steps of a sixtieth";
}

TEST_F(RigidBodyTest, RemovingTheFloorWakesTheBallsOnIt)
{
	UTestBodyComponent* Floor = MakeFloor();
	UTestBodyComponent* Ball = MakeBall(FVector(0.0, 0.0, 40.0));
	Run(5.0);
	// The ball must be asleep first; an awake one would fall anyway and show nothing about waking.
	ASSERT_TRUE(Ball->BodyInstance.IsSleeping());
	Floor->UnregisterComponent();
	Run(0.5);
	// Half a second of free fall is more than 120 cm from a centre at 16, so -50 leaves a wide
	// margin.
	EXPECT_LT(Ball->GetComponentLocation().Z, -50.0);
}

TEST_F(RigidBodyTest, SphereSweepMeetsEveryShapeKindAtFirstContact)
{
	const FCollisionShape Sphere = FCollisionShape::MakeSphere(16.0f);
	for (const ZMEngineTest::FShapeKindCase& Case : ZMEngineTest::EveryShapeKind())
	{
		UTestBodyComponent* Body = MakeBody(Case.Geom);
		FHitResult Hit;
		ASSERT_TRUE(Body->SweepComponent(Hit, FVector(0.0, 0.0, 1400.0), FVector(0.0, 0.0, 600.0), FQuat::Identity, Sphere)) << Case.Name;
		EXPECT_FALSE(Hit.bStartPenetrating);
		// The shapes share a top at 1100, so one set of expected values serves them all: 1100 + 16
		// = 1116.
		EXPECT_NEAR(Hit.Location.Z, 1116.0, 1e-3) << Case.Name << ": the centre stops a radius above the top";
		EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-3) << Case.Name;
		// Time is the fraction of the 800 cm path covered before contact: 284 / 800 = 0.355.
		EXPECT_NEAR(Hit.Time, (1400.0 - 1116.0) / 800.0, 1e-6) << Case.Name;
		EXPECT_NEAR(Hit.ImpactNormal.Z, 1.0, 1e-5) << Case.Name;
		EXPECT_EQ(Hit.GetComponent(), Body);
		Body->UnregisterComponent();
	}
}

TEST_F(RigidBodyTest, SphereSweepTouchesEdgesAndCornersAndReportsStartPenetration)
{
	// The same cube twice, from -100 to 100 on each axis: once as a convex hull given its half
	// size, once as a box given its full edge length of 200. Both must yield identical contacts.
	for (const FKAggregateGeom& Geom : {ConvexCube(100.0), []
			 { FKAggregateGeom G; G.BoxElems.Add(FKBoxElem(200.0f)); return G; }()})
	{
		UTestBodyComponent* Body = MakeBody(Geom, FVector(0.0, 0.0, 0.0));
		const FCollisionShape Sphere = FCollisionShape::MakeSphere(16.0f);
		FHitResult Hit;
		// Beside the top face by 10 cm: the sphere comes down onto the edge at x = 100.
		ASSERT_TRUE(Body->SweepComponent(Hit, FVector(110.0, 0.0, 300.0), FVector(110.0, 0.0, 0.0), FQuat::Identity, Sphere));
		EXPECT_NEAR(Hit.ImpactPoint.X, 100.0, 1e-3);
		EXPECT_NEAR(Hit.ImpactPoint.Z, 100.0, 1e-3);
		EXPECT_NEAR((Hit.Location - Hit.ImpactPoint).Size(), 16.0, 1e-3);
		// The centre is 10 cm beside the edge and 16 cm from it, so it stops sqrt(256 - 100) =
		// 12.49 cm above the top.
		EXPECT_NEAR(Hit.Location.Z, 100.0 + FMath::Sqrt(16.0 * 16.0 - 10.0 * 10.0), 1e-3);

		// Diagonally at the corner (100, 100, 100).
		const FVector Corner(100.0, 100.0, 100.0);
		const FVector Direction = FVector(-1.0, -1.0, -1.0).GetSafeNormal();
		// Starts 200 cm out along the diagonal and aims the centre at the corner itself, so
		// contact comes 16 cm before the end of the path.
		ASSERT_TRUE(Body->SweepComponent(Hit, Corner - Direction * 200.0, Corner, FQuat::Identity, Sphere));
		EXPECT_TRUE(Hit.ImpactPoint.Equals(Corner, 1e-3));
		EXPECT_TRUE(Hit.Location.Equals(Corner - Direction * 16.0, 1e-3));

		// Passing 17 cm beside an edge misses.
		EXPECT_FALSE(Body->SweepComponent(Hit, FVector(117.0, 0.0, 300.0), FVector(117.0, 0.0, -300.0), FQuat::Identity, Sphere));

		// Starting within a radius of the surface (outside the body) and inside it both penetrate.
		for (const FVector& Start : {FVector(0.0, 0.0, 110.0), FVector(0.0, 0.0, 0.0)})
		{
			// The first start is 10 cm above the top face, less than the radius of 16; the second
			// is the cube's centre.
			ASSERT_TRUE(Body->SweepComponent(Hit, Start, Start - FVector(0.0, 0.0, 50.0), FQuat::Identity, Sphere));
			EXPECT_TRUE(Hit.bStartPenetrating);
			EXPECT_EQ(Hit.Time, 0.0f);
		}
		Body->UnregisterComponent();
	}
}

TEST_F(RigidBodyTest, SimulatedBodyStaysPutForQueriesAndFollowsTeleports)
{
	MakeFloor();
	UTestBodyComponent* Ball = MakeBall(FVector(300.0, 0.0, 16.0));
	Run(0.2);
	Ball->SetWorldLocation(FVector(-300.0, 0.0, 200.0));
	EXPECT_TRUE(Ball->IsSimulatingPhysics()) << "a move keeps the rigid body";
	FHitResult Hit;
	ASSERT_TRUE(Ball->LineTraceComponent(Hit, FVector(-300.0, 0.0, 400.0), FVector(-300.0, 0.0, 0.0), FCollisionQueryParams()));
	// Traced before the next tick, so the query shape must already have followed the move: 200 +
	// 16 = 216.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 216.0, 1e-2);
	Run(3.0);
	// Had the rigid body kept its old position, the next tick would have put the component back
	// near X = 300.
	EXPECT_NEAR(Ball->GetComponentLocation().X, -300.0, 1.0);
	EXPECT_NEAR(Ball->GetComponentLocation().Z, 16.0, 1.0);
}
