#include "cost.h"

#include <cmath>
#include <limits>

namespace coacd
{
namespace
{
constexpr double LargestDouble = 1.7976931348623157e308;
constexpr double FourPi = 12.5663706;

double Length(const vec3d& v)
{
	return std::sqrt(Dot(v, v));
}

double VolumeCost(Model& Part, Model& Hull, double k)
{
	const double VPart = MeshVolume(Part);
	const double VHull = MeshVolume(Hull);
	return k * std::pow(std::fabs(VPart - VHull) * 3.0 / FourPi, 0.3333333333333333);
}

// One direction of the surface distance: every sample of Query against
// the triangles of Target near it. Returns true when the bound is exceeded.
bool OneSidedDistance(std::vector<vec3d>& Query, const KDTree& Tree, Model& Target, std::vector<int32_t>& TargetIds, double Bound, double& h)
{
	constexpr size_t Neighbours = 10;
	for (const vec3d& q : Query)
	{
		zm_coacd::PollCancellation();
		size_t Indices[Neighbours] = {};
		double Dist2[Neighbours];
		for (double& D : Dist2)
		{
			D = LargestDouble;
		}
		nanoflann::KNNResultSet<double> Result(Neighbours);
		Result.init(Indices, Dist2);
		Tree.findNeighbors(Result, q.data(), nanoflann::SearchParams());
		const size_t Found = Result.size();

		double Best = LargestDouble;
		for (size_t R = 0; R < Found; ++R)
		{
			zm_coacd::PollCancellation();
			const vec3i& T = Target.triangles[static_cast<size_t>(TargetIds[Indices[R]])];
			const double d = dist_point2triangle(q, Target.points[static_cast<size_t>(T[0])], Target.points[static_cast<size_t>(T[1])], Target.points[static_cast<size_t>(T[2])], false);
			if (d < Best)
			{
				Best = d;
				if (d < 1e-14)
				{
					break;
				}
			}
		}

		const double dq = Best <= 10.0 ? Best : std::sqrt(Dist2[0]);
		if (dq > h && dq < LargestDouble)
		{
			h = dq;
			if (dq > Bound)
			{
				return true;
			}
		}
	}
	return false;
}
}

void vec2PointCloud(PointCloud<double>& Cloud, std::vector<vec3d>& Samples)
{
	Cloud.pts.resize(Samples.size());
	for (size_t I = 0; I < Samples.size(); ++I)
	{
		zm_coacd::PollCancellation();
		Cloud.pts[I].x = Samples[I][0];
		Cloud.pts[I].y = Samples[I][1];
		Cloud.pts[I].z = Samples[I][2];
	}
}

double ComputeRv(Model& a, Model& b, double k, double Ignored)
{
	(void)Ignored;
	return VolumeCost(a, b, k);
}

double ComputeTotalRv(Model& IgnoredMesh, Model& Positive, Model& PositiveHull, Model& Negative, Model& NegativeHull, double k, Plane IgnoredPlane, double Ignored)
{
	(void)IgnoredMesh;
	(void)IgnoredPlane;
	(void)Ignored;
	const double rp = VolumeCost(Positive, PositiveHull, k);
	const double rn = VolumeCost(Negative, NegativeHull, k);
	return rn > rp ? rn : rp;
}

double ComputeHb(Model& a, Model& b, uint32_t Resolution, uint32_t Seed, bool bIgnored, double Bound, bool* bInexact)
{
	(void)bIgnored;
	if (bInexact != nullptr)
	{
		*bInexact = false;
	}
	std::vector<vec3d> XA;
	std::vector<vec3d> XB;
	std::vector<int32_t> IA;
	std::vector<int32_t> IB;
	const Plane NoPlane(0.0, 0.0, 0.0, 0.0);
	a.ExtractPointSet(XA, IA, Seed, Resolution, 1.0, false, NoPlane);
	b.ExtractPointSet(XB, IB, Seed, Resolution, 1.0, false, NoPlane);
	if (XA.empty() || XB.empty())
	{
		return LargestDouble;
	}
	return face_hausdorff_distance(a, XA, IA, b, XB, IB, false, Bound, bInexact);
}

double face_hausdorff_distance(Model& A, std::vector<vec3d>& XA, std::vector<int32_t>& IdA, Model& B, std::vector<vec3d>& XB, std::vector<int32_t>& IdB, bool bIgnored, double Bound, bool* bInexact)
{
	(void)bIgnored;
	if (bInexact != nullptr)
	{
		*bInexact = false;
	}
	zm_coacd::CheckCancellation();

	PointCloud<double> CloudA;
	PointCloud<double> CloudB;
	vec2PointCloud(CloudA, XA);
	vec2PointCloud(CloudB, XB);
	const nanoflann::KDTreeSingleIndexAdaptorParams Params(KDTreeLeafSize);

	double h = 0.0;
	{
		KDTree TreeA(3, CloudA, Params);
		if (OneSidedDistance(XB, TreeA, A, IdA, Bound, h))
		{
			if (bInexact != nullptr)
			{
				*bInexact = true;
			}
			return h;
		}
	}
	// Built only now: an early exit in the first direction never pays for it.
	KDTree TreeB(3, CloudB, Params);
	if (OneSidedDistance(XA, TreeB, B, IdB, Bound, h))
	{
		if (bInexact != nullptr)
		{
			*bInexact = true;
		}
	}
	return h;
}

double dist_point2triangle(vec3d p, vec3d A, vec3d B, vec3d C, bool bDebug)
{
	(void)bDebug;
	vec3d n = Cross(Sub(B, A), Sub(C, A));
	const double NLength = Length(n);
	n = {n[0] / NLength, n[1] / NLength, n[2] / NLength};
	const double d0 = -Dot(n, A);
	const double s = Dot(n, p) + d0;
	const double dist = std::fabs(s) / Length(n);

	vec3d q = p;
	if (s > 1e-8)
	{
		q = Sub(p, Scale(n, dist));
	}
	else if (s < -1e-8)
	{
		q = Add(p, Scale(n, dist));
	}

	const vec3d m = CalFaceNormal(A, B, C);
	if (Dot(Cross(Sub(B, A), Sub(q, A)), m) > 0.0 && Dot(Cross(Sub(C, B), Sub(q, B)), m) > 0.0 && Dot(Cross(Sub(A, C), Sub(q, C)), m) > 0.0)
	{
		return dist;
	}

	const double Candidates[6] = {
	    dist_point2segment(p, A, B, false),
	    dist_point2segment(p, B, C, false),
	    dist_point2segment(p, C, A, false),
	    Length(Sub(p, A)),
	    Length(Sub(p, B)),
	    Length(Sub(p, C)),
	};
	double Smallest = Candidates[0];
	for (int I = 1; I < 6; ++I)
	{
		if (Candidates[I] < Smallest)
		{
			Smallest = Candidates[I];
		}
	}
	return Smallest;
}

double dist_point2segment(vec3d p, vec3d S0, vec3d S1, bool bDebug)
{
	(void)bDebug;
	const double L = Length(Sub(S0, S1));
	const double t = Dot(Sub(p, S1), Sub(S0, S1)) / L;
	if (t > L || t < 0.0)
	{
		return LargestDouble;
	}
	const double ToS1 = Length(Sub(p, S1));
	// A point on the segment's line can round to a slightly negative
	// square; its distance is zero, not a missing number.
	const double Square = ToS1 * ToS1 - t * t;
	return std::sqrt(Square > 0.0 ? Square : 0.0);
}

double MeshDist(Model& a, Model& b)
{
	std::vector<vec3d> PointsA = a.points;
	std::vector<vec3d> PointsB = b.points;
	PointCloud<double> Cloud;
	vec2PointCloud(Cloud, PointsB);
	const KDTree Tree(3, Cloud, nanoflann::KDTreeSingleIndexAdaptorParams(KDTreeLeafSize));

	double r = LargestDouble;
	for (const vec3d& P : PointsA)
	{
		zm_coacd::PollCancellation();
		size_t Index = 0;
		double Dist2 = LargestDouble;
		nanoflann::KNNResultSet<double> Result(1);
		Result.init(&Index, &Dist2);
		Tree.findNeighbors(Result, P.data(), nanoflann::SearchParams());
		const double d = std::sqrt(Dist2);
		if (d < r)
		{
			r = d;
		}
	}
	return r;
}
}
