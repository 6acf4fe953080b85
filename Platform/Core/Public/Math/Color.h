#pragma once

#include "HAL/Platform.h"
#include "Math/UnrealMathUtility.h"

#include <cmath>

// Colours as the engine has them: FLinearColor holds linear floats, FColor
// 8-bit channels usually sRGB-encoded. Conversions use the exact sRGB curve.

struct FColor;

/** A colour in linear space, four floats. The default colour is zero-initialised black with zero alpha. */
struct FLinearColor
{
	float R = 0.0f;
	float G = 0.0f;
	float B = 0.0f;
	float A = 0.0f;

	constexpr FLinearColor() = default;
	constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA) {}
	/** Converts an sRGB-encoded colour to linear, as the engine's constructor from FColor does. */
	explicit FLinearColor(const FColor& Color);

	static FLinearColor FromSRGBColor(const FColor& Color);
	/** 8-bit colour, sRGB-encoded when bSRGB, rounded and clamped. */
	FColor ToFColor(bool bSRGB) const;
	FColor ToFColorSRGB() const;

	FLinearColor operator+(const FLinearColor& O) const { return FLinearColor(R + O.R, G + O.G, B + O.B, A + O.A); }
	FLinearColor operator-(const FLinearColor& O) const { return FLinearColor(R - O.R, G - O.G, B - O.B, A - O.A); }
	FLinearColor operator*(const FLinearColor& O) const { return FLinearColor(R * O.R, G * O.G, B * O.B, A * O.A); }
	FLinearColor operator*(float S) const { return FLinearColor(R * S, G * S, B * S, A * S); }
	FLinearColor& operator+=(const FLinearColor& O)
	{
		R += O.R;
		G += O.G;
		B += O.B;
		A += O.A;
		return *this;
	}
	bool operator==(const FLinearColor& O) const { return R == O.R && G == O.G && B == O.B && A == O.A; }
	bool operator!=(const FLinearColor& O) const { return !(*this == O); }
	bool Equals(const FLinearColor& O, float Tolerance = 1e-4f) const
	{
		return FMath::Abs(R - O.R) <= Tolerance && FMath::Abs(G - O.G) <= Tolerance && FMath::Abs(B - O.B) <= Tolerance &&
			FMath::Abs(A - O.A) <= Tolerance;
	}
	FLinearColor CopyWithNewOpacity(float NewOpacity) const { return FLinearColor(R, G, B, NewOpacity); }

	/** sRGB transfer functions of one channel. */
	static float SRGBToLinear(float C) { return C <= 0.04045f ? C / 12.92f : std::pow((C + 0.055f) / 1.055f, 2.4f); }
	static float LinearToSRGB(float C) { return C <= 0.0031308f ? C * 12.92f : 1.055f * std::pow(C, 1.0f / 2.4f) - 0.055f; }

	static const FLinearColor White;
	static const FLinearColor Black;
	static const FLinearColor Transparent;
	static const FLinearColor Red;
	static const FLinearColor Green;
	static const FLinearColor Blue;
	static const FLinearColor Yellow;
};

/** An 8-bit colour; the channels are stored B, G, R, A as in the engine. */
struct FColor
{
	uint8 B = 0;
	uint8 G = 0;
	uint8 R = 0;
	uint8 A = 0;

	constexpr FColor() = default;
	constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : B(InB), G(InG), R(InR), A(InA) {}

	/** Linear colour of these channels read as plain fractions (no sRGB decoding). */
	FLinearColor ReinterpretAsLinear() const { return FLinearColor(R / 255.0f, G / 255.0f, B / 255.0f, A / 255.0f); }

	bool operator==(const FColor& O) const { return R == O.R && G == O.G && B == O.B && A == O.A; }
	bool operator!=(const FColor& O) const { return !(*this == O); }

	static const FColor White;
	static const FColor Black;
};

inline FLinearColor::FLinearColor(const FColor& Color)
	: R(SRGBToLinear(Color.R / 255.0f)), G(SRGBToLinear(Color.G / 255.0f)), B(SRGBToLinear(Color.B / 255.0f)), A(Color.A / 255.0f)
{
}

inline FLinearColor FLinearColor::FromSRGBColor(const FColor& Color) { return FLinearColor(Color); }

inline FColor FLinearColor::ToFColor(bool bSRGB) const
{
	auto Quantise = [](float C) -> uint8
	{
		const float Clamped = C < 0.0f ? 0.0f : (C > 1.0f ? 1.0f : C);
		return static_cast<uint8>(std::floor(Clamped * 255.0f + 0.5f));
	};
	if (bSRGB)
	{
		return FColor(Quantise(LinearToSRGB(FMath::Max(R, 0.0f))), Quantise(LinearToSRGB(FMath::Max(G, 0.0f))),
			Quantise(LinearToSRGB(FMath::Max(B, 0.0f))), Quantise(A));
	}
	return FColor(Quantise(R), Quantise(G), Quantise(B), Quantise(A));
}

inline FColor FLinearColor::ToFColorSRGB() const { return ToFColor(true); }

inline const FLinearColor FLinearColor::White(1.0f, 1.0f, 1.0f, 1.0f);
inline const FLinearColor FLinearColor::Black(0.0f, 0.0f, 0.0f, 1.0f);
inline const FLinearColor FLinearColor::Transparent(0.0f, 0.0f, 0.0f, 0.0f);
inline const FLinearColor FLinearColor::Red(1.0f, 0.0f, 0.0f, 1.0f);
inline const FLinearColor FLinearColor::Green(0.0f, 1.0f, 0.0f, 1.0f);
inline const FLinearColor FLinearColor::Blue(0.0f, 0.0f, 1.0f, 1.0f);
inline const FLinearColor FLinearColor::Yellow(1.0f, 1.0f, 0.0f, 1.0f);
inline const FColor FColor::White(255, 255, 255, 255);
inline const FColor FColor::Black(0, 0, 0, 255);
