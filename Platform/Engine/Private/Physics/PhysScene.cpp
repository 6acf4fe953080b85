#include "Physics/PhysScene.h"

#include "Components/PrimitiveComponent.h"
#include "Physics/PhysicsBody.h"

FPhysScene::FPhysScene() : Impl(MakeUnique<FImpl>())
{
	Impl->World.setGravity(btVector3(0, 0, -9.81f));
	// Frames are stepped in fixed-size pieces by Tick; Bullet never interpolates between them.
	Impl->World.setSynchronizeAllMotionStates(false);
}

FPhysScene::~FPhysScene()
{
	// Bodies may outlive the scene (a component still registered when its world goes):
	// they are taken out and forget the scene.
	for (FPhysicsBody* Body : TArray<FPhysicsBody*>(Impl->Bodies))
	{
		Impl->RemoveBody(Body);
	}
}

int32 FPhysScene::GetNumBodies() const
{
	return Impl->Bodies.Num();
}

void FPhysScene::Tick(float DeltaSeconds)
{
	if (!(DeltaSeconds > 0.0f))
	{
		return;
	}
	bool bAnyRigid = false;
	for (const FPhysicsBody* Body : Impl->Bodies)
	{
		bAnyRigid |= Body->Rigid != nullptr;
	}
	if (!bAnyRigid)
	{
		return;
	}
	const int32 Steps = FMath::Clamp(int32(FMath::CeilToDouble(double(DeltaSeconds) / MaxSubstepDeltaTime - 1e-9)), 1, MaxSubsteps);
	const double Step = FMath::Min(double(DeltaSeconds) / double(Steps), MaxSubstepDeltaTime);
	for (int32 I = 0; I < Steps; ++I)
	{
		Impl->World.stepSimulation(btScalar(Step), 0, btScalar(Step));
	}
	// Components are moved after the step; a move may destroy bodies, so the list is taken first.
	TArray<UPrimitiveComponent*> Moved;
	for (FPhysicsBody* Body : Impl->Bodies)
	{
		if (Body->Rigid)
		{
			Body->WorldTransform = Body->Rigid->getWorldTransform();
			if (Body->Owner)
			{
				Moved.Add(Body->Owner);
			}
		}
	}
	for (UPrimitiveComponent* Component : Moved)
	{
		if (IsValid(Component))
		{
			Component->SyncComponentToRBPhysics();
		}
	}
}

void FPhysScene::FImpl::AddBody(FPhysicsBody* Body)
{
	if (Body->Rigid)
	{
		World.addRigidBody(Body->Rigid, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
	}
	else
	{
		World.addCollisionObject(Body->Object.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
		WakeRigidBodies();
	}
	Bodies.Add(Body);
}

void FPhysScene::FImpl::RemoveBody(FPhysicsBody* Body)
{
	if (Body->Rigid)
	{
		World.removeRigidBody(Body->Rigid);
	}
	else
	{
		World.removeCollisionObject(Body->Object.get());
	}
	Bodies.RemoveSingle(Body);
	Body->Scene = nullptr;
	if (!Body->Rigid)
	{
		// A sleeping body resting on the removed one would otherwise float.
		WakeRigidBodies();
	}
}

void FPhysScene::FImpl::WakeRigidBodies()
{
	for (FPhysicsBody* Other : Bodies)
	{
		if (Other->Rigid)
		{
			Other->Rigid->activate(true);
		}
	}
}

namespace UE::PhysicsPrivate
{
	bool FacePlane(const TArray<FVector>& Loop, const FVector& Inside, FVector& OutNormal, double& OutOffset)
	{
		FVector Normal(0.0, 0.0, 0.0);
		FVector Centre(0.0, 0.0, 0.0);
		for (int32 I = 0; I < Loop.Num(); ++I)
		{
			const FVector& A = Loop[I];
			const FVector& B = Loop[(I + 1) % Loop.Num()];
			Normal.X += (A.Y - B.Y) * (A.Z + B.Z);
			Normal.Y += (A.Z - B.Z) * (A.X + B.X);
			Normal.Z += (A.X - B.X) * (A.Y + B.Y);
			Centre += A;
		}
		const double Length = Normal.Size();
		if (Loop.Num() < 3 || !(Length > 0.0))
		{
			return false;
		}
		Centre /= double(Loop.Num());
		Normal /= Length;
		if ((Normal | (Centre - Inside)) < 0.0)
		{
			Normal = -Normal;
		}
		OutNormal = Normal;
		OutOffset = Normal | Centre;
		return true;
	}
}
