/*
 * Keeps a strong reference on the held object: the converting and copy constructors, assignment
 * and the destructor all go through Reset, so each AddStrongReference made for a non-null Object
 * is paired with one RemoveStrongReference.
 */
#pragma once

#include "UObject/Object.h"

namespace UE::CoreUObject::Private
{
	COREUOBJECT_API void AddStrongReference(UObject* Object);
	COREUOBJECT_API void RemoveStrongReference(UObject* Object);
}

/** Keeps an object alive from code outside the object graph. */
template <typename T>
class TStrongObjectPtr
{
public:
	TStrongObjectPtr() = default;
	explicit TStrongObjectPtr(T* InObject) { Reset(InObject); }
	TStrongObjectPtr(const TStrongObjectPtr& Other) { Reset(Other.Object); }
	TStrongObjectPtr& operator=(const TStrongObjectPtr& Other)
	{
		if (this != &Other)
		{
			Reset(Other.Object);
		}
		return *this;
	}
	~TStrongObjectPtr() { Reset(); }

	void Reset(T* NewObject = nullptr)
	{
		/* The new reference is taken before the old one is dropped, so resetting to the object
		   already held never leaves it unreferenced in between. */
		if (NewObject)
		{
			UE::CoreUObject::Private::AddStrongReference(NewObject);
		}
		if (Object)
		{
			UE::CoreUObject::Private::RemoveStrongReference(Object);
		}
		Object = NewObject;
	}
	T* Get() const { return Object; }
	T* operator->() const { return Object; }
	T& operator*() const { return *Object; }
	explicit operator bool() const { return Object != nullptr; }
	bool IsValid() const { return Object != nullptr; }

private:
	T* Object = nullptr;
};
