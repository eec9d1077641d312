import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import BitmapText from './BitmapText.jsx';
import PixelInput from './PixelInput.jsx';
import { readPixelText } from '../../tests/support/pixel_text.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;
let cleanup = [];
afterEach(() => {
  cleanup.forEach((f) => f());
  cleanup = [];
});

function draw(node) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(node));
  cleanup.push(() => {
    act(() => root.unmount());
    host.remove();
  });
  return { host, render: (n) => act(() => root.render(n)) };
}

describe('PixelInput', () => {
  it('mirrors the value in pixel text over a transparent native field', () => {
    const onChange = vi.fn();
    const { host } = draw(<PixelInput value="Игрок" color="#c0a060" className="input" aria-label="Имя" maxLength={24} onChange={onChange} />);
    const field = host.querySelector('input');
    expect([field.style.color, field.style.caretColor, field.className, field.maxLength, field.getAttribute('aria-label')]).toEqual([
      'transparent', '#c0a060', 'input', 24, 'Имя',
    ]);
    const mirror = host.querySelector('.pixel-input-mirror');
    expect(mirror.getAttribute('aria-hidden')).toBe('true');
    expect(mirror.style.paddingLeft).toBe('13px');
    expect(readPixelText(mirror)).toBe('Игрок');
  });

  it('shows the placeholder only while the value is empty, and mirror text in place of the value', () => {
    const ph = <BitmapText scale={1}>...</BitmapText>;
    const { host, render } = draw(<PixelInput value="" placeholderNode={ph} onChange={() => {}} />);
    expect(host.querySelectorAll('.pixel-input-mirror')).toHaveLength(2);
    render(<PixelInput value="a" placeholderNode={ph} onChange={() => {}} />);
    expect(host.querySelectorAll('.pixel-input-mirror')).toHaveLength(1);
    render(<PixelInput value="secret" mirrorText="******" align="center" onChange={() => {}} />);
    expect(readPixelText(host)).toBe('******');
    expect(host.querySelector('.pixel-input').className).toBe('pixel-input pixel-input-center');
    expect(host.querySelector('.pixel-input-mirror').style.paddingLeft).toBe('');
  });

  it('moves the mirrored text with the field scroll offset and passes the scroll on', () => {
    const onScroll = vi.fn();
    const { host } = draw(<PixelInput value={'x'.repeat(80)} onScroll={onScroll} onChange={() => {}} />);
    const field = host.querySelector('input');
    field.scrollLeft = 37;
    act(() => field.dispatchEvent(new Event('scroll')));
    expect(host.querySelector('.pixel-input-mirror-in').style.transform).toBe('translateX(-37px)');
    expect(onScroll).toHaveBeenCalledOnce();
  });
});
