// Light pass: diffuse and specular light from light 0 with a normal map, a
// 3x3 filtered shadow lookup and a soft cone at the edge of the shadow frustum.
#version 110

uniform sampler2DShadow shadowMap;
uniform sampler2D diffuseMap;
uniform sampler2D normalMap;

varying vec3 light_ts;
varying vec3 view_ts;
varying vec4 shadow_coord;
varying vec2 uv;
varying vec4 vertex_color;
varying float light_distance;

float shadowFactor() {
  if (shadow_coord.w <= 0.0) return 0.0;
  vec3 sc = shadow_coord.xyz / shadow_coord.w;
  float cone = 1.0 - smoothstep(0.38, 0.5, length(sc.xy - vec2(0.5)));
  if (cone <= 0.0) return 0.0;
  float texel = 1.0 / 1024.0;
  float lit = 0.0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      lit += shadow2D(shadowMap, sc + vec3(float(x) * texel, float(y) * texel, 0.0)).r;
  return cone * lit / 9.0;
}

void main() {
  vec3 nm = texture2D(normalMap, uv).xyz * 2.0 - 1.0;
  vec3 n = normalize(vec3(nm.x, -nm.y, nm.z));  // green points up the image, against v
  vec3 l = normalize(light_ts);
  vec3 v = normalize(view_ts);
  vec3 h = normalize(l + v);
  float diffuse = max(dot(n, l), 0.0);
  float specular = diffuse > 0.0 ? pow(max(dot(n, h), 0.0), max(gl_FrontMaterial.shininess, 1.0)) : 0.0;
  float shadow = shadowFactor();
  float falloff = 1.0 / (1.0 + 0.0004 * light_distance * light_distance);
  vec4 base = texture2D(diffuseMap, uv) * vertex_color;
  vec3 ambient = gl_LightSource[0].ambient.rgb * gl_FrontMaterial.ambient.rgb * 0.22;
  vec3 lit = gl_LightSource[0].diffuse.rgb * gl_FrontMaterial.diffuse.rgb * diffuse * shadow * falloff;
  vec3 highlight = gl_LightSource[0].specular.rgb * gl_FrontMaterial.specular.rgb * specular * shadow * falloff;
  gl_FragColor = vec4(base.rgb * (ambient + lit) + highlight, base.a);
}
