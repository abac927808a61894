// Ambient pass: the diffuse texture under the global ambient light.
#version 110

uniform sampler2D diffuseMap;

varying vec2 uv;
varying vec4 vertex_color;

void main() {
  vec4 base = texture2D(diffuseMap, uv) * vertex_color;
  vec3 light = gl_LightModel.ambient.rgb * gl_FrontMaterial.ambient.rgb + gl_FrontMaterial.emission.rgb;
  gl_FragColor = vec4(base.rgb * light, base.a);
}
