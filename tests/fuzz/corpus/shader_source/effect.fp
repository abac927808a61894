// Post effect: the scene seen through slightly rippled glass (offsets from a
// normal map) with a soft darkening towards the corners.
#version 110

uniform sampler2D sceneMap;
uniform sampler2D normalMap;

varying vec2 uv;

void main() {
  vec2 ripple = texture2D(normalMap, uv * 3.0).xy * 2.0 - 1.0;
  vec3 color = texture2D(sceneMap, uv + ripple * 0.0025).rgb;
  float corner = smoothstep(0.45, 0.85, distance(uv, vec2(0.5)));
  gl_FragColor = vec4(color * (1.0 - 0.4 * corner), 1.0);
}
