// Shared readers and surface measures of the mesh benchmarks.

#include "ZMMeshMeasures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

namespace ZMBench
{
namespace
{

// Turns mesh files into checked index meshes and scores convex hulls against them by sampling both
// surfaces. ReadMesh picks a reader and then range-checks every triangle index, which the other
// functions rely on because they index points unchecked. MeasureHulls moves mesh and hulls into
// one normalised frame, has FinishHull rebuild the hull planes there, draws points with
// SampleSurface and spreads the distance work over threads with ParallelMeasure. The helpers in
// the unnamed namespace do the vector arithmetic, parsing and point distances. Sampling uses fixed
// seeds, so the same input gives the same samples.
FVec Sub(const FVec& a, const FVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
FVec Add(const FVec& a, const FVec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
FVec Mul(const FVec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const FVec& a, const FVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
FVec Cross(const FVec& a, const FVec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double Length(const FVec& a) { return std::sqrt(Dot(a, a)); }

// ---- Readers ----

// OFF and its coloured variants (COFF, NOFF, ...): a vertex line may carry
// colours or normals after its three coordinates, and a face line colours
// after its indices, so both are read line by line.
bool ReadOff(const std::filesystem::path& Path, FMesh& Out, std::string& Error)
{
	std::ifstream In(Path);
	std::vector<std::vector<std::string>> Lines;
	std::string Line;
	while (std::getline(In, Line))
	{
		// Cutting at the first # removes whole-line and trailing comments alike. A line left
		// without words is not stored, so the positions in Lines count data lines only.
		const size_t Hash = Line.find('#');
		if (Hash != std::string::npos)
		{
			Line.resize(Hash);
		}
		std::istringstream Words(Line);
		std::vector<std::string> Tokens;
		std::string W;
		while (Words >> W)
		{
			Tokens.push_back(W);
		}
		if (!Tokens.empty())
		{
			Lines.push_back(std::move(Tokens));
		}
	}
	// Only the last three characters of the first word are compared, which admits COFF or NOFF.
	// The length test comes first because size() - 3 would wrap around on a shorter word.
	if (Lines.empty() || Lines[0][0].size() < 3 || Lines[0][0].compare(Lines[0][0].size() - 3, 3, "OFF") != 0)
	{
		Error = "not an OFF file";
		return false;
	}
	// The counts may follow the keyword on its own line.
	std::vector<std::string> Counts(Lines[0].begin() + 1, Lines[0].end());
	// L is the next unread line: it stays 1 when the counts share the keyword's line, as in "OFF 8
	// 6 12", and becomes 2 when they are taken from the line below.
	size_t L = 1;
	if (Counts.size() < 2)
	{
		if (Lines.size() < 2)
		{
			Error = "truncated OFF header";
			return false;
		}
		Counts = Lines[L++];
	}
	const long NumV = std::stol(Counts[0]);
	const long NumF = std::stol(Counts[1]);
	// Checking the line total once up front keeps Lines[L] in range through both loops below.
	if (Lines.size() < L + static_cast<size_t>(NumV) + static_cast<size_t>(NumF))
	{
		Error = "truncated OFF body";
		return false;
	}
	for (long V = 0; V < NumV; ++V, ++L)
	{
		const std::vector<std::string>& T = Lines[L];
		if (T.size() < 3)
		{
			Error = "short OFF vertex line";
			return false;
		}
		Out.Points.push_back({std::stod(T[0]), std::stod(T[1]), std::stod(T[2])});
	}
	for (long F = 0; F < NumF; ++F, ++L)
	{
		const std::vector<std::string>& T = Lines[L];
		const long N = std::stol(T[0]);
		// A face line needs its corner count plus that many indices, so a quad such as "4 0 1 2 3"
		// needs five words; anything after them is ignored.
		if (N < 3 || T.size() < static_cast<size_t>(N) + 1)
		{
			Error = "short OFF face line";
			return false;
		}
		// Fans the polygon around its first corner, T[1], into N - 2 triangles. "4 0 1 2 3" gives
		// (0, 1, 2) for I = 2 and (0, 2, 3) for I = 3.
		for (long I = 2; I < N; ++I)
		{
			Out.Triangles.push_back({static_cast<int32_t>(std::stol(T[1])), static_cast<int32_t>(std::stol(T[static_cast<size_t>(I)])), static_cast<int32_t>(std::stol(T[static_cast<size_t>(I) + 1]))});
		}
	}
	return true;
}

// Uses only the v and f records and skips all others. A file that cannot be opened yields no lines
// and so ends in the "no vertices" error, while a file with points but no faces succeeds.
bool ReadObj(const std::filesystem::path& Path, FMesh& Out, std::string& Error)
{
	std::ifstream In(Path);
	std::string Line;
	while (std::getline(In, Line))
	{
		std::istringstream Words(Line);
		std::string Kind;
		Words >> Kind;
		if (Kind == "v")
		{
			FVec P{};
			Words >> P[0] >> P[1] >> P[2];
			Out.Points.push_back(P);
		}
		else if (Kind == "f")
		{
			std::vector<int32_t> Face;
			std::string Corner;
			while (Words >> Corner)
			{
				// A corner may read "7/2/5"; only the part before the first slash is the point
				// index. Without a slash, find returns npos and substr keeps the whole word.
				const long I = std::stol(Corner.substr(0, Corner.find('/')));
				// Positive OBJ indices count from 1, negative ones back from the latest point read
				// so far. With 8 points read, 1 becomes 0 and -1 becomes 7.
				Face.push_back(static_cast<int32_t>(I < 0 ? static_cast<long>(Out.Points.size()) + I : I - 1));
			}
			// Writing the bound as I + 1 < size() avoids an unsigned wrap on an empty face; fewer
			// than three corners produce no triangle.
			for (size_t I = 1; I + 1 < Face.size(); ++I)
			{
				Out.Triangles.push_back({Face[0], Face[I], Face[I + 1]});
			}
		}
	}
	if (Out.Points.empty())
	{
		Error = "no vertices";
		return false;
	}
	return true;
}

// ---- Geometry of the measures ----

// Closest distance from p to triangle abc.
double PointTriangleDistance(const FVec& p, const FVec& a, const FVec& b, const FVec& c)
{
	// Tests the corner and edge regions of the triangle one after another and falls through to the
	// interior. The order matters, since later tests reuse the products of earlier ones and assume
	// that the earlier regions were ruled out.
	const FVec ab = Sub(b, a);
	const FVec ac = Sub(c, a);
	const FVec ap = Sub(p, a);
	const double d1 = Dot(ab, ap);
	const double d2 = Dot(ac, ap);
	if (d1 <= 0 && d2 <= 0)
	{
		return Length(ap);
	}
	const FVec bp = Sub(p, b);
	const double d3 = Dot(ab, bp);
	const double d4 = Dot(ac, bp);
	if (d3 >= 0 && d4 <= d3)
	{
		return Length(bp);
	}
	// vc is the unnormalised barycentric weight of c; when it is not positive, p lies level with
	// or beyond edge ab.
	const double vc = d1 * d4 - d3 * d2;
	if (vc <= 0 && d1 >= 0 && d3 <= 0)
	{
		// d1 - d3 equals the squared length of ab, so v is the fraction along the edge. For a =
		// (0,0,0), b = (2,0,0), c = (0,2,0) and p = (1,-1,0), d1 = 2 and d3 = -2 give v = 0.5,
		// nearest point (1,0,0) and distance 1.
		const double v = d1 / (d1 - d3);
		return Length(Sub(p, Add(a, Mul(ab, v))));
	}
	const FVec cp = Sub(p, c);
	const double d5 = Dot(ab, cp);
	const double d6 = Dot(ac, cp);
	if (d6 >= 0 && d5 <= d6)
	{
		return Length(cp);
	}
	const double vb = d5 * d2 - d1 * d6;
	if (vb <= 0 && d2 >= 0 && d6 <= 0)
	{
		const double w = d2 / (d2 - d6);
		return Length(Sub(p, Add(a, Mul(ac, w))));
	}
	const double va = d3 * d6 - d5 * d4;
	if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
	{
		// The two differences are the projections of p onto bc measured from b and from c, so w
		// runs from 0 at b to 1 at c.
		const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
		return Length(Sub(p, Add(b, Mul(Sub(c, b), w))));
	}
	// Inside the face the three weights are scaled to sum to 1. With the same triangle and p =
	// (0.5,0.5,3), va = 8, vb = 4 and vc = 4 give v = w = 0.25, nearest point (0.5,0.5,0) and
	// distance 3.
	const double Denom = 1.0 / (va + vb + vc);
	const double v = vb * Denom;
	const double w = vc * Denom;
	return Length(Sub(p, Add(a, Add(Mul(ab, v), Mul(ac, w)))));
}

// Exact generalised winding number: the sum of the triangles' solid angles over 4 pi.
double WindingNumber(const FMesh& M, const FVec& p)
{
	double Sum = 0.0;
	for (const FTri& T : M.Triangles)
	{
		const FVec a = Sub(M.Points[static_cast<size_t>(T[0])], p);
		const FVec b = Sub(M.Points[static_cast<size_t>(T[1])], p);
		const FVec c = Sub(M.Points[static_cast<size_t>(T[2])], p);
		const double la = Length(a);
		const double lb = Length(b);
		const double lc = Length(c);
		const double Num = Dot(a, Cross(b, c));
		const double Den = la * lb * lc + Dot(a, b) * lc + Dot(b, c) * la + Dot(c, a) * lb;
		// atan2 yields half the signed solid angle and keeps the right quadrant when Den is
		// negative, as it is for triangles seen under a wide angle.
		Sum += 2.0 * std::atan2(Num, Den);
	}
	// A closed mesh with outward triangles sums to about 1 for a point inside and 0 outside;
	// reversed triangles would give -1 inside.
	return Sum / (4.0 * 3.14159265358979323846);
}

// Distance from p to a convex hull: 0 inside, else the distance to its surface.
double HullDistance(const FHull& H, const FVec& p)
{
	bool bInside = true;
	for (const auto& [n, d] : H.Planes)
	{
		// The normals are unit length, so the left side is a true distance and the tolerance lets
		// a point on a face count as inside despite rounding. One violated plane is enough to be
		// outside a convex hull.
		if (Dot(n, p) - d > 1e-12)
		{
			bInside = false;
			break;
		}
	}
	if (bInside)
	{
		return 0.0;
	}
	double Best = 1e300;
	for (const FTri& T : H.Triangles)
	{
		Best = std::min(Best, PointTriangleDistance(p, H.Points[static_cast<size_t>(T[0])], H.Points[static_cast<size_t>(T[1])], H.Points[static_cast<size_t>(T[2])]));
	}
	return Best;
}

}

std::vector<FVec> SampleSurface(const std::vector<FVec>& Points, const std::vector<FTri>& Triangles, size_t Count, uint64_t Seed)
{
	std::vector<double> Cdf;
	double Total = 0.0;
	for (const FTri& T : Triangles)
	{
		const FVec& a = Points[static_cast<size_t>(T[0])];
		// Half the cross product's length is the triangle's area. The running totals never
		// decrease, which the binary search below depends on.
		Total += 0.5 * Length(Cross(Sub(Points[static_cast<size_t>(T[1])], a), Sub(Points[static_cast<size_t>(T[2])], a)));
		Cdf.push_back(Total);
	}
	std::vector<FVec> Out;
	// With no triangles, or only zero-area ones, there is nothing to pick from, so the result is
	// empty and callers must cope with fewer than Count samples.
	if (Total <= 0.0)
	{
		return Out;
	}
	uint64_t State = Seed;
	const auto Uniform = [&State]()
	{
		uint64_t z = (State += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		// The top 53 bits scaled by 2^-53 give a double from 0 up to but not including 1.
		return static_cast<double>((z ^ (z >> 31)) >> 11) * (1.0 / 9007199254740992.0);
	};
	for (size_t I = 0; I < Count; ++I)
	{
		const double Pick = Uniform() * Total;
		// The search finds the first total above Pick and thereby skips zero-area triangles: areas
		// 1, 0, 3 give totals 1, 1, 4, and a Pick of 1 lands on index 2. The clamp covers a Pick
		// that rounds up to Total.
		const size_t Tri = std::min(static_cast<size_t>(std::upper_bound(Cdf.begin(), Cdf.end(), Pick) - Cdf.begin()), Triangles.size() - 1);
		const FTri& T = Triangles[Tri];
		// The square root keeps the density even; a plain uniform r1 would crowd samples near
		// corner a. Draws of 0.25 and 0.5 give r1 = 0.5 and weights 0.5, 0.25, 0.25.
		const double r1 = std::sqrt(Uniform());
		const double r2 = Uniform();
		const FVec& a = Points[static_cast<size_t>(T[0])];
		const FVec& b = Points[static_cast<size_t>(T[1])];
		const FVec& c = Points[static_cast<size_t>(T[2])];
		Out.push_back(Add(Add(Mul(a, 1.0 - r1), Mul(b, r1 * (1.0 - r2))), Mul(c, r1 * r2)));
	}
	return Out;
}

void ParallelMeasure(size_t Count, const std::function<void(size_t)>& Body)
{
	// hardware_concurrency may return 0 when the count is unknown, hence the lower bound of one
	// thread.
	const unsigned Threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
	std::atomic<size_t> Next{0};
	std::vector<std::thread> Pool;
	for (unsigned T = 0; T < Threads; ++T)
	{
		Pool.emplace_back([&]
			{
			    // Each fetch_add hands an index to exactly one thread, and a thread that finishes
			    // early simply takes more, which evens out bodies of unequal cost.
			    for (size_t I = Next.fetch_add(1); I < Count; I = Next.fetch_add(1))
			    {
				    Body(I);
			    } });
	}
	for (std::thread& T : Pool)
	{
		// The threads hold references to Next, Count and Body, so all must be joined before this
		// function returns.
		T.join();
	}
}

// Joins points with union-find. Triangles are connected only through shared point indices, so
// coincident but separately stored points keep parts apart.
int CountComponents(const FMesh& M)
{
	std::vector<int32_t> Parent(M.Points.size());
	std::iota(Parent.begin(), Parent.end(), 0);
	const std::function<int32_t(int32_t)> Find = [&](int32_t v)
	{
		while (Parent[static_cast<size_t>(v)] != v)
		{
			// Pointing each visited node at its grandparent shortens the chains for later lookups.
			Parent[static_cast<size_t>(v)] = Parent[static_cast<size_t>(Parent[static_cast<size_t>(v)])];
			v = Parent[static_cast<size_t>(v)];
		}
		return v;
	};
	for (const FTri& T : M.Triangles)
	{
		for (int K = 1; K < 3; ++K)
		{
			const int32_t a = Find(T[0]);
			const int32_t b = Find(T[K]);
			if (a != b)
			{
				Parent[static_cast<size_t>(b)] = a;
			}
		}
	}
	// Only roots reached from a triangle are counted, so unused points add nothing. Triangles
	// (0,1,2) and (2,3,4) among six points give 1, although point 5 is a root of its own.
	std::vector<uint8_t> Root(M.Points.size(), 0);
	int Count = 0;
	for (const FTri& T : M.Triangles)
	{
		const int32_t r = Find(T[0]);
		if (Root[static_cast<size_t>(r)] == 0)
		{
			Root[static_cast<size_t>(r)] = 1;
			++Count;
		}
	}
	return Count;
}

std::string Csv(const std::string& Text)
{
	std::string Out = "\"";
	for (const char C : Text)
	{
		// A quote inside the field is doubled; commas and line breaks pass unchanged because the
		// outer quotes protect them.
		Out += C == '"' ? std::string("\"\"") : std::string(1, C);
	}
	return Out + "\"";
}

FFlatMesh Flatten(const FMesh& Mesh)
{
	FFlatMesh Flat;
	Flat.Vertices.reserve(3 * Mesh.Points.size());
	Flat.Indices.reserve(3 * Mesh.Triangles.size());
	for (const FVec& P : Mesh.Points)
	{
		Flat.Vertices.insert(Flat.Vertices.end(), P.begin(), P.end());
	}
	for (const FTri& T : Mesh.Triangles)
	{
		Flat.Indices.insert(Flat.Indices.end(), T.begin(), T.end());
	}
	return Flat;
}

// The readers append to Out, so it should arrive empty; after a failure it may hold part of the
// mesh. Every extension other than .off, compared without case, goes to the OBJ reader.
bool ReadMesh(const std::filesystem::path& Path, FMesh& Out, std::string& Error)
{
	std::string Ext = Path.extension().string();
	std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C)
		{ return static_cast<char>(std::tolower(C)); });
	if (!(Ext == ".off" ? ReadOff(Path, Out, Error) : ReadObj(Path, Out, Error)))
	{
		return false;
	}
	for (const FTri& T : Out.Triangles)
	{
		for (const int32_t I : T)
		{
			if (I < 0 || static_cast<size_t>(I) >= Out.Points.size())
			{
				Error = "index out of range";
				return false;
			}
		}
	}
	return true;
}

std::vector<std::filesystem::path> ListMeshFiles(const std::vector<std::filesystem::path>& Dirs, const char* DefaultDir)
{
	std::vector<std::filesystem::path> Folders = Dirs;
	if (Folders.empty())
	{
		Folders.emplace_back(DefaultDir);
	}
	std::vector<std::filesystem::path> Files;
	for (const std::filesystem::path& Dir : Folders)
	{
		std::error_code Ec;
		// With the error code, a folder that cannot be opened gives an empty iteration instead of
		// an exception; it is reported below and the remaining folders are still listed.
		// Subfolders are not entered.
		for (const auto& Entry : std::filesystem::directory_iterator(Dir, Ec))
		{
			std::string Ext = Entry.path().extension().string();
			std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C)
				{ return static_cast<char>(std::tolower(C)); });
			if (Entry.is_regular_file() && (Ext == ".off" || Ext == ".obj"))
			{
				Files.push_back(Entry.path());
			}
		}
		if (Ec)
		{
			std::fprintf(stderr, "cannot read %s: %s\n", Dir.string().c_str(), Ec.message().c_str());
		}
	}
	// Directory order is unspecified, so sorting keeps runs comparable.
	std::sort(Files.begin(), Files.end());
	return Files;
}

void FinishHull(FHull& H)
{
	H.Planes.clear();
	for (const FTri& Tri : H.Triangles)
	{
		const FVec& a = H.Points[static_cast<size_t>(Tri[0])];
		const FVec n = Cross(Sub(H.Points[static_cast<size_t>(Tri[1])], a), Sub(H.Points[static_cast<size_t>(Tri[2])], a));
		const double L = Length(n);
		// Slivers have no usable normal and would divide by almost zero, so Planes can hold fewer
		// entries than Triangles.
		if (L > 1e-14)
		{
			const FVec u = Mul(n, 1.0 / L);
			// With this offset, Dot(u, p) - d is the signed distance from the plane: for a face at
			// z = 1 facing up, a point at z = 1.5 gives 0.5.
			H.Planes.emplace_back(u, Dot(u, a));
		}
	}
}

std::pair<FVec, FVec> Bounds(const FMesh& Mesh)
{
	// Starting at the first point rather than at zero keeps the origin out of the box.
	FVec Min = Mesh.Points.empty() ? FVec{} : Mesh.Points[0];
	FVec Max = Min;
	for (const FVec& P : Mesh.Points)
	{
		for (size_t A = 0; A < 3; ++A)
		{
			Min[A] = std::min(Min[A], P[A]);
			Max[A] = std::max(Max[A], P[A]);
		}
	}
	return {Min, Max};
}

void ScaleToSize(FMesh& Mesh, double Size)
{
	const auto [Min, Max] = Bounds(Mesh);
	const double Side = std::max({Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]});
	// The negated test also catches NaN. A mesh without extent is left as it is, since the
	// division below needs a positive side.
	if (!(Side > 0.0))
	{
		return;
	}
	const FVec Centre = Mul(Add(Min, Max), 0.5);
	for (FVec& P : Mesh.Points)
	{
		P = Mul(Sub(P, Centre), Size / Side);
	}
}

FSurfaceMeasures MeasureHulls(const FMesh& Mesh, const std::vector<FHull>& SourceHulls)
{
	FSurfaceMeasures Out;
	if (Mesh.Points.empty())
	{
		return Out;
	}
	// Normalised frame: centred on the box, half its largest side is 1.
	const auto [Min, Max] = Bounds(Mesh);
	const FVec Centre = Mul(Add(Min, Max), 0.5);
	const double Half = 0.5 * std::max({Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]});
	const auto Normalise = [&](const FVec& P)
	{ return Mul(Sub(P, Centre), 1.0 / Half); };
	FMesh Norm;
	for (const FVec& P : Mesh.Points)
	{
		Norm.Points.push_back(Normalise(P));
	}
	Norm.Triangles = Mesh.Triangles;

	std::vector<FHull> Hulls;
	std::vector<FVec> AllHullPoints;
	std::vector<FTri> AllHullTriangles;
	for (const FHull& Source : SourceHulls)
	{
		FHull H;
		for (const FVec& P : Source.Points)
		{
			H.Points.push_back(Normalise(P));
		}
		H.Triangles = Source.Triangles;
		// The planes are rebuilt because the source offsets belong to the mesh's own coordinates,
		// not to the normalised frame.
		FinishHull(H);
		// Indices are shifted by the points already merged: after a first hull of 8 points, index
		// 0 of the second becomes 8.
		const int32_t Base = static_cast<int32_t>(AllHullPoints.size());
		for (const FTri& Tri : H.Triangles)
		{
			AllHullTriangles.push_back({Tri[0] + Base, Tri[1] + Base, Tri[2] + Base});
		}
		AllHullPoints.insert(AllHullPoints.end(), H.Points.begin(), H.Points.end());
		Hulls.push_back(std::move(H));
	}

	// Hull samples outside the mesh, measured to the mesh surface.
	const std::vector<FVec> HullSamples = SampleSurface(AllHullPoints, AllHullTriangles, 30000, 1);
	std::vector<double> OutDist(HullSamples.size(), 0.0);
	ParallelMeasure(HullSamples.size(), [&](size_t I)
		{
		    const FVec& q = HullSamples[I];
		    // Samples inside the mesh keep the 0 already in their slot, so only protruding hull
		    // surface can raise OutMax.
		    if (WindingNumber(Norm, q) >= 0.5)
		    {
			    return;
		    }
		    double Best = 1e300;
		    for (const FTri& T : Norm.Triangles)
		    {
			    Best = std::min(Best, PointTriangleDistance(q, Norm.Points[static_cast<size_t>(T[0])], Norm.Points[static_cast<size_t>(T[1])], Norm.Points[static_cast<size_t>(T[2])]));
		    }
		    OutDist[I] = Best; });
	Out.OutMax = OutDist.empty() ? 0.0 : *std::max_element(OutDist.begin(), OutDist.end());

	// Mesh samples outside every hull, measured to the nearest hull.
	const std::vector<FVec> MeshSamples = SampleSurface(Norm.Points, Norm.Triangles, 20000, 2);
	std::vector<double> MissDist(MeshSamples.size(), 0.0);
	ParallelMeasure(MeshSamples.size(), [&](size_t I)
		{
		    double Best = 1e300;
		    for (const FHull& H : Hulls)
		    {
			    Best = std::min(Best, HullDistance(H, MeshSamples[I]));
			    // No distance is below 0, so one containing hull settles the sample. With no hulls
			    // at all, Best stays at 1e300.
			    if (Best == 0.0)
			    {
				    break;
			    }
		    }
		    MissDist[I] = Best; });
	Out.MissMax = MissDist.empty() ? 0.0 : *std::max_element(MissDist.begin(), MissDist.end());
	Out.Uncov = MissDist.empty() ? 0.0 : static_cast<double>(std::count_if(MissDist.begin(), MissDist.end(), [](double d)
											 { return d > 0.01; })) /
			static_cast<double>(MissDist.size());
	return Out;
}

// Takes a copy because sorting would otherwise reorder the caller's values. 3, 1, 2 gives 2, and
// 4, 1, 3, 2 gives 2.5.
double Median(std::vector<double> Values)
{
	if (Values.empty())
	{
		return NAN;
	}
	std::sort(Values.begin(), Values.end());
	const size_t N = Values.size();
	return N % 2 == 1 ? Values[N / 2] : 0.5 * (Values[N / 2 - 1] + Values[N / 2]);
}
}
