// The flag: border, the main field in colour 1, the sign in colour 2, and a shade, each
// layer filling the element. Masks come from the media path.
import { mediaPath } from '../media.js';
import { flagColor } from './profile_rules.js';

const mask = (url) => ({
  WebkitMaskImage: `url("${url}")`,
  maskImage: `url("${url}")`,
  WebkitMaskSize: '100% 100%',
  maskSize: '100% 100%',
  WebkitMaskPosition: 'center',
  maskPosition: 'center',
  WebkitMaskRepeat: 'no-repeat',
  maskRepeat: 'no-repeat',
});

export default function HerbEmblem({ color1, color2, sign, className, style }) {
  const main = mediaPath('herbs/herb_main.png');
  return (
    <div className={className ? `herb ${className}` : 'herb'} style={style}>
      <img className="herb-layer" src={mediaPath('herbs/herb_border.png')} alt="" draggable={false} />
      <div className="herb-layer herb-mask" style={{ background: flagColor(color1), ...mask(main) }} />
      {sign && <div className="herb-layer herb-mask" style={{ background: flagColor(color2), ...mask(mediaPath(sign.large)) }} />}
      <img className="herb-layer herb-shade" src={main} alt="" draggable={false} />
    </div>
  );
}
