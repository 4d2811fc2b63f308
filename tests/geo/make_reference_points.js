// Prints the reference table of tests/geo/map_point_test.cpp: platform
// coordinates of places in several provinces and abroad, and their WGS-84
// positions as an independent implementation computes them.
//
// Made with the npm package gcoord 1.0.8 (MIT) and node 20, outside the
// source tree:
//
//   mkdir /tmp/georef && cd /tmp/georef && npm init -y && npm install gcoord@1.0.8
//   node /path/to/tests/geo/make_reference_points.js
//
// A place given by a rough WGS-84 position is first turned into what its
// platform would answer (gcoord WGS84 -> BD09MC rounded to centimetres for
// Baidu, WGS84 -> GCJ02 rounded to 1e-6 degrees for Amap); places given by
// platform coordinates are taken as they are. The expected position is then
// gcoord's transform of exactly that input (BD09MC -> WGS84 or GCJ02 ->
// WGS84), printed to 1e-9 degrees.
'use strict';

const gcoord = require(require.resolve('gcoord', {paths: [process.cwd()]}));

const places = [
  // Platform coordinates as the platforms gave them.
  {label: '北京 天安门', platform: 'baidu', input: [12958175.56, 4825923.77]},
  {label: '广东 广州 海珠区', platform: 'baidu', input: [12613745.21, 2631120.47]},
  {label: '北京 天安门', platform: 'amap', input: [116.397428, 39.90923]},
  {label: '广东 广州 荔湾区', platform: 'amap', input: [113.290131, 23.085402]},
  // Rough WGS-84 positions, turned into platform coordinates first.
  {label: '上海 人民广场', platform: 'baidu', wgs84: [121.4737, 31.2304]},
  {label: '黑龙江 哈尔滨', platform: 'baidu', wgs84: [126.6424, 45.7567]},
  {label: '黑龙江 漠河', platform: 'baidu', wgs84: [122.5363, 52.9723]},
  {label: '新疆 乌鲁木齐', platform: 'baidu', wgs84: [87.6168, 43.8256]},
  {label: '新疆 喀什', platform: 'baidu', wgs84: [75.9897, 39.4677]},
  {label: '海南 三亚', platform: 'baidu', wgs84: [109.5119, 18.2528]},
  {label: '安徽 合肥', platform: 'baidu', wgs84: [117.2272, 31.8206]},
  {label: '四川 成都', platform: 'amap', wgs84: [104.0665, 30.5723]},
  {label: '西藏 拉萨', platform: 'amap', wgs84: [91.1409, 29.6456]},
  {label: '浙江 杭州', platform: 'amap', wgs84: [120.1551, 30.2741]},
  {label: '云南 昆明', platform: 'amap', wgs84: [102.8329, 24.8801]},
  {label: '内蒙古 呼和浩特', platform: 'amap', wgs84: [111.7492, 40.8426]},
  {label: '福建 厦门', platform: 'amap', wgs84: [118.0894, 24.4798]},
  // Outside China's box: no GCJ-02 offset (Baidu's own offset stays).
  {label: '日本 东京', platform: 'amap', wgs84: [139.7671, 35.6812]},
  {label: '法国 巴黎', platform: 'baidu', wgs84: [2.2945, 48.8584]},
  {label: '印度尼西亚 雅加达', platform: 'baidu', wgs84: [106.8456, -6.2088]},
  {label: '美国 纽约', platform: 'baidu', wgs84: [-73.9857, 40.7484]},
];

const round = (value, digits) => Number(value.toFixed(digits));

for (const place of places) {
  const baidu = place.platform === 'baidu';
  const from = baidu ? gcoord.BD09MC : gcoord.GCJ02;
  let input = place.input;
  if (!input) {
    const converted = gcoord.transform(place.wgs84, gcoord.WGS84, from);
    input = converted.map((v) => round(v, baidu ? 2 : 6));
  }
  const expected = gcoord.transform(input, from, gcoord.WGS84);
  const digits = baidu ? 2 : 6;
  const cell = `${input[0].toFixed(digits)}，${input[1].toFixed(digits)}`;
  console.log(`    {"${place.label}", MapPlatform::k${baidu ? 'Baidu' : 'Amap'}, "${cell}", ` +
              `${expected[0].toFixed(9)}, ${expected[1].toFixed(9)}},`);
}
