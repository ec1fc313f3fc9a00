#pragma once

// Key pairs that sign the feeds of the tests, made once with openssl. They protect nothing: the
// plug-in's own key is a different one, and its private half is not in this repository.
namespace orvik::online::test
{

// 2048-bit modulus, public exponent 65537.
constexpr const char* feedKeyModulus =
    "b14a31cfff322f4dd986dd92df6849e52d8af5ff9400a35d51458010c852e8cfa38cb297c0519d6d214418e6fa04a7cc"
    "045543e8ba5a1d8877f2cec773f4e73fc05a5feeb3dcc236abf4f87e090d7968194db552be191e095d7a79ad328c5270"
    "9fe969e9297dff201f6f4c1826fe9f2604be0fad25f4017cafa6a85285a4d01b66980c56b3745020ea2a3730acfe7911"
    "06527d5eb7ecec8d59409a7577c4011e0997fd7cb6820594e27ff0ae4706590665a29640b5fe338739f75470adae0cc6"
    "743a6767356a9c965156f18fa8415f8a5e8423e36dd16964cc5990e8e404486e7ca2357c7c42d3f2652e8845347d90f0"
    "d76baf379ddf86bc182692a47060d9ab";

constexpr const char* feedKeyPrivateExponent =
    "53de35679fe1adb460e3068e79abc173ee477e77ee711ed700f5fa79f5f4c2b84c8b9286172f2f64760830d4e8bc0064"
    "e83d2dbd8fea716e22d01f8c5b09251c1372ad4f23e6f0392214e6388e851699c2de9a98648a9d459b8daf61da37bcb2"
    "bff33b6c56cf33e6e3a2a84204b06463d27a81654ce9a68a7022f6c83da5e9e142defbcd2acfa269aa017ad8f1a25b5b"
    "bb19d58603dd2c7918d9e84f88c076d25708ce59294b16fdc8a3d6774925b9851f79e7f6b86017d5fff8a561848ad2be"
    "2ebf2fbae80f7a8d692c350cfccddf11876e6fc51d1c28f8644ad92d58ca2b73faf730fafab0fcfb0322066d1f7b0a77"
    "1d85ff75fa2d6dcc2ab6a44d6386cf9";

// 1024-bit modulus, public exponent 65537.
constexpr const char* shortKeyModulus =
    "e37f4e7f9750aaaa72e6a8a796a1cd833c305b83eedcbf3833e5c2666005ad2ce229ce8d8aea36e91205cc1727a07aee"
    "d6a7273017d37be63642cd6781ed894ab1c317b31d502daaf94226b3d46f11585fb0347614b7990bd22bc0871deb8f55"
    "f01d5922dff0f576fbadf58e5ff3ccc9204c4b0e6cec9bb2551227fa242d5a4b";

constexpr const char* shortKeyPrivateExponent =
    "c4da530d9adca5612a5da710a50a4b6fc4b43f6c3153786f6490ea9f757553fd639233764cff1016ab8eb2a45298cde7"
    "3f7c922f4e5ea47676fb650bace4e3074a7ca071fa954831b9875f15e8ccc730cbb1496b284176c94bd1bb1bcfc634dc"
    "269249a7e4412a187fa50ad0cbba2074635ed909f81ad10603022ac780b45409";

} // namespace orvik::online::test
