// The waiting hourglass: a 13-frame sheet played in 1.1 s, over its label.
import hourglassSheet from '../assets/art/hourglass-sheet.png';

export default function Hourglass({ label }) {
  return <div className="hourglass" role="img" aria-label={label} style={{ backgroundImage: `url(${hourglassSheet})` }} />;
}
