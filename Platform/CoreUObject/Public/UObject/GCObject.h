#pragma once

#include "UObject/Object.h"

/** A non-object that keeps objects alive: the collector asks it for its references. */
class COREUOBJECT_API FGCObject
{
public:
	FGCObject();
	virtual ~FGCObject();
	FGCObject(const FGCObject&);
	FGCObject& operator=(const FGCObject&) { return *this; }

	virtual void AddReferencedObjects(FReferenceCollector& Collector) = 0;
	virtual FString GetReferencerName() const { return FString(TEXT("FGCObject")); }
};
