/*
 * Provides the tolerance, face normal and eigenvector helpers that the header leaves out of line.
 * SamePointDetect and CalFaceNormal are single expressions over the inline vector functions, while
 * Diagonalize iterates and polls for cancellation. Nothing is kept between calls.
 */
#include "shape.h"

#include "ZMCoACDJob.h"

#include <cmath>

namespace coacd
{
bool SamePointDetect(vec3d p, vec3d q, float eps)
{
	const double Tolerance = static_cast<double>(eps);
	// With a tolerance of 0 even identical points do not match, because 0 < 0 is false.
	return std::fabs(p[0] - q[0]) < Tolerance && std::fabs(p[1] - q[1]) < Tolerance && std::fabs(p[2] - q[2]) < Tolerance;
}

vec3d CalFaceNormal(vec3d p1, vec3d p2, vec3d p3)
{
	const vec3d n = Cross(Sub(p2, p1), Sub(p3, p1));
	const double Length = std::sqrt(Dot(n, n));
	return {n[0] / Length, n[1] / Length, n[2] / Length};
}

void Diagonalize(const double (&A)[3][3], double (&Q)[3][3], double (&D)[3][3])
{
	// The accumulated rotation as a quaternion, x y z w, starting at identity. Each step rebuilds
	// Q and D from it before any exit, so the two match however the loop ends.
	double q[4] = {0.0, 0.0, 0.0, 1.0};
	const int MaxSteps = 24;
	for (int Step = 0; Step < MaxSteps; ++Step)
	{
		zm_coacd::PollCancellation();
		const double x = q[0];
		const double y = q[1];
		const double z = q[2];
		const double w = q[3];
		Q[0][0] = x * x - y * y - z * z + w * w;
		Q[1][1] = -x * x + y * y - z * z + w * w;
		Q[2][2] = -x * x - y * y + z * z + w * w;
		Q[0][1] = 2.0 * (x * y - z * w);
		Q[1][0] = 2.0 * (x * y + z * w);
		Q[0][2] = 2.0 * (x * z + y * w);
		Q[2][0] = 2.0 * (x * z - y * w);
		Q[1][2] = 2.0 * (y * z - x * w);
		Q[2][1] = 2.0 * (y * z + x * w);

		// D = Q^T A Q.
		double AQ[3][3];
		for (int i = 0; i < 3; ++i)
		{
			for (int j = 0; j < 3; ++j)
			{
				AQ[i][j] = A[i][0] * Q[0][j] + A[i][1] * Q[1][j] + A[i][2] * Q[2][j];
			}
		}
		for (int i = 0; i < 3; ++i)
		{
			for (int j = 0; j < 3; ++j)
			{
				D[i][j] = Q[0][i] * AQ[0][j] + Q[1][i] * AQ[1][j] + Q[2][i] * AQ[2][j];
			}
		}

		const double o[3] = {D[1][2], D[0][2], D[0][1]};
		const double m[3] = {std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])};
		// Picks the largest off-diagonal entry; k is also the axis to turn about. For diagonal 2,
		// 2 and D[0][1] = 1, k is 2, Theta 0 and t -1, a 45 degree turn that leaves 3 and 1.
		const int k = (m[0] > m[1] && m[0] > m[2]) ? 0 : (m[1] > m[2] ? 1 : 2);
		const int k1 = (k + 1) % 3;
		const int k2 = (k + 2) % 3;
		if (o[k] == 0.0)
		{
			break;
		}
		double Theta = (D[k2][k2] - D[k1][k1]) / (2.0 * o[k]);
		const double Sign = Theta > 0.0 ? 1.0 : -1.0;
		Theta *= Sign;
		const double t = Sign / (Theta + (Theta < 1e6 ? std::sqrt(Theta * Theta + 1.0) : Theta));
		const double c = 1.0 / std::sqrt(t * t + 1.0);
		// The turn is too small to change anything in double precision.
		if (c == 1.0)
		{
			break;
		}
		double r[4] = {0.0, 0.0, 0.0, 0.0};
		r[k] = -Sign * std::sqrt((1.0 - c) / 2.0);
		r[3] = std::sqrt(1.0 - r[k] * r[k]);
		if (r[3] == 1.0)
		{
			break;
		}
		const double nx = w * r[0] + x * r[3] + y * r[2] - z * r[1];
		const double ny = w * r[1] - x * r[2] + y * r[3] + z * r[0];
		const double nz = w * r[2] + x * r[1] - y * r[0] + z * r[3];
		const double nw = w * r[3] - x * r[0] - y * r[1] - z * r[2];
		// Renormalising stops rounding drift from making Q anything but a rotation.
		const double Length = std::sqrt(nx * nx + ny * ny + nz * nz + nw * nw);
		q[0] = nx / Length;
		q[1] = ny / Length;
		q[2] = nz / Length;
		q[3] = nw / Length;
	}
}
}
