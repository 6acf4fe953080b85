#include "Physics/PhysScene.h"

#include "Physics/PhysicsBody.h"

FPhysScene::FPhysScene() : Impl(MakeUnique<FImpl>())
{
	Impl->World.setGravity(btVector3(0, 0, -9.81f));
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

void FPhysScene::FImpl::AddBody(FPhysicsBody* Body)
{
	World.addCollisionObject(&Body->Object, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
	Bodies.Add(Body);
}

void FPhysScene::FImpl::RemoveBody(FPhysicsBody* Body)
{
	World.removeCollisionObject(&Body->Object);
	Bodies.RemoveSingle(Body);
	Body->Scene = nullptr;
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
